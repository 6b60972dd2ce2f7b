// The listing and folder value classes as a script host sees them: created
// by ProgID from the registered module and driven by name through
// IDispatch, with the DISPIDs of each interface in member order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "tests/frame/loaded_module.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::U16;
using qp::test::U8;

// An argument; owns what it holds. The constructors are implicit so that
// the tables read as plain values.
struct Arg {
  Arg(LONG n) { v.vt = VT_I4; v.lVal = n; }
  // A null text becomes a VT_BSTR holding a null pointer, a valid argument that is distinct from
  // an allocated empty string.
  Arg(const char* text) {
    v.vt = VT_BSTR;
    v.bstrVal = text ? SysAllocString(U16(text).c_str()) : nullptr;
  }
  // The variant gets a reference of its own, which the destructor releases, so the caller's
  // pointer stays valid. A null object is allowed and still has the type VT_DISPATCH.
  Arg(IDispatch* object) {
    v.vt = VT_DISPATCH;
    v.pdispVal = ComPtr<IDispatch>::Share(object).detach();
  }
  // Takes the raw value and not a C++ bool, so that a test can send 1 as well as VARIANT_TRUE
  // (-1). Starting from a number is fine because a VT_I4 owns nothing that the overwrite could
  // lose.
  static Arg Bool(VARIANT_BOOL b) {
    Arg a(0);
    a.v.vt = VT_BOOL;
    a.v.boolVal = b;
    return a;
  }
  static Arg Date(DATE d) {
    Arg a(0);
    a.v.vt = VT_DATE;
    a.v.date = d;
    return a;
  }
  // Takes over value.
  static Arg Of(VARIANT value) {
    // The plain assignment copies the variant's bits, so ownership passes to the Arg and the
    // caller must not clear value afterwards.
    Arg a(0);
    a.v = value;
    return a;
  }
  // Argument lists copy their elements, and each copy clears itself at the end, so strings, arrays
  // and references must be duplicated. VariantCopy clears its target first, which therefore has to
  // be a valid empty variant.
  Arg(const Arg& other) { VariantInit(&v); VariantCopy(&v, &other.v); }
  ~Arg() { VariantClear(&v); }
  VARIANT v{};
};

// Turns a result into short text for comparing. A null and an empty string both give '', but a
// null object gives "nothing" and an absent value "empty", so those stay apart. A boolean other
// than -1 or 0 shows as "bad bool".
std::string Describe(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return "empty";
    case VT_I4: return std::to_string(v.lVal);
    case VT_BOOL: return v.boolVal == VARIANT_TRUE ? "true" : v.boolVal == VARIANT_FALSE ? "false" : "bad bool";
    case VT_BSTR: return "'" + (v.bstrVal ? U8(v.bstrVal) : std::string()) + "'";
    case VT_DATE: return "date " + std::to_string(v.date);
    case VT_DISPATCH: return v.pdispVal ? "object" : "nothing";
    case VT_ARRAY | VT_VARIANT: return "array of " + std::to_string(v.parray->rgsabound[0].cElements);
    default: return "vt " + std::to_string(v.vt);
  }
}

// An unknown name fails the expectation and normally leaves DISPID_UNKNOWN, so the Invoke that
// follows fails as well. The name is copied to a local string because the call wants a writable
// pointer.
DISPID IdOf(IDispatch* object, const char* name) {
  std::u16string wide = U16(name);
  LPOLESTR names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << name;
  return id;
}

// Calls by name (arguments in their declared order); the result described,
// or the failing status.
std::string Call(IDispatch* object, const char* name, WORD flags, const std::vector<Arg>& args = {},
                 VARIANT* keep = nullptr) {
  // IDispatch expects the last argument first: Insert(0, folder) is sent as folder, 0. The entries
  // are shallow copies still owned by args, so they must not be cleared here.
  std::vector<VARIANT> reversed;
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->v);
  // A property put has to label its value with DISPID_PROPERTYPUT as the single named argument. It
  // yields no result, so none is asked for.
  DISPID named = DISPID_PROPERTYPUT;
  bool put = flags == DISPATCH_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()), put ? 1u : 0u};
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = object->Invoke(IdOf(object, name), IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                              put ? nullptr : &result, nullptr, nullptr);
  if (FAILED(hr)) return "failed " + std::to_string(hr);
  std::string out = put ? "ok" : Describe(result);
  // With keep given, the caller takes over the result and must clear it; otherwise anything it
  // holds is released here.
  if (keep) *keep = result;
  else VariantClear(&result);
  return out;
}

// Arguments are possible on a read because some properties are indexed, such as Item with a
// position.
std::string Get(IDispatch* o, const char* name, const std::vector<Arg>& args = {}) {
  return Call(o, name, DISPATCH_PROPERTYGET, args);
}
std::string Put(IDispatch* o, const char* name, const Arg& value) {
  return Call(o, name, DISPATCH_PROPERTYPUT, {value});
}
std::string Method(IDispatch* o, const char* name, const std::vector<Arg>& args = {}) {
  return Call(o, name, DISPATCH_METHOD, args);
}

// The object a call returns, for further calls by name.
ComPtr<IDispatch> Object(IDispatch* o, const char* name, WORD flags, const std::vector<Arg>& args = {}) {
  // If the call fails, result stays empty and the returned pointer is null, which a test must
  // check before using it.
  VARIANT result;
  VariantInit(&result);
  Call(o, name, flags, args, &result);
  ComPtr<IDispatch> object;
  // The reference moves from the variant to the ComPtr. With null left behind, the VariantClear
  // below has nothing to release and the count stays right.
  if (result.vt == VT_DISPATCH) object = ComPtr<IDispatch>(std::exchange(result.pdispVal, nullptr));
  VariantClear(&result);
  return object;
}

// Each test gets its own registered module and COM apartment. Pointers local to a test body are
// gone before TearDown, and module_ is destroyed after it, so no object outlives the code behind
// it.
class ByName : public testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the ProgIDs can be looked up only once the module has registered itself,
    // and objects can be created only in an initialised apartment.
    ASSERT_TRUE(module_.ok());
    ASSERT_EQ(module_.DllRegisterServer(), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  }
  void TearDown() override { CoUninitialize(); }

  // Goes the way of a script host: the ProgID is looked up for its CLSID, and the new object is
  // asked for IDispatch alone. On failure the expectation names the ProgID and the result is null.
  ComPtr<IDispatch> New(const char* progId) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(U16(progId).c_str(), &clsid), S_OK) << progId;
    ComPtr<IDispatch> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, object.put_void()), S_OK) << progId;
    return object;
  }

  // Sets the local path and nothing else, since that is what the searches below are checked
  // against.
  ComPtr<IDispatch> Folder(const char* localPath) {
    ComPtr<IDispatch> folder = New("QuillpostObj.Imap4Folder");
    Put(folder.get(), "LocalPath", localPath);
    return folder;
  }

  // A VARIANT array of the objects, as a script builds one.
  static VARIANT ArrayOf(const std::vector<IDispatch*>& objects) {
    // The caller owns the returned array and usually hands it to Arg::Of, which clears it. An
    // empty list gives an array of no elements, not an empty variant.
    VARIANT v;
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(objects.size()));
    auto* e = static_cast<VARIANT*>(v.parray->pvData);
    for (size_t i = 0; i < objects.size(); ++i) {
      e[i].vt = VT_DISPATCH;
      // One added reference per element, so that clearing the array leaves the test's own pointers
      // intact.
      e[i].pdispVal = ComPtr<IDispatch>::Share(objects[i]).detach();
    }
    return v;
  }

  qp::test::LoadedModule module_;
};

TEST_F(ByName, MembersHaveTheirDispids) {
  // The position in each list is the contract: the first name must have DISPID 1, the second 2. A
  // member inserted in the middle of an interface would shift all that follow and break callers
  // that keep the numbers.
  const struct {
    const char* progId;
    std::vector<const char*> members;  // DISPID 1, 2, ...
  } kClasses[] = {
      {"QuillpostObj.MailInfo",
       {"Size", "UIDL", "Index", "IMAP4Flags", "ChangeKey", "Read", "Deleted", "PR_ENTRYID", "Categories",
        "FollowUpFlag"}},
      {"QuillpostObj.MailInfoCollection",
       {"Count", "Length", "Add", "Insert", "Clear", "Remove", "RemoveAt", "IndexOf", "Item"}},
      {"QuillpostObj.GetMailInfosParamType",
       {"GetMailInfosOptions", "SeqRange", "UIDRange", "SubjectContains", "SenderContains", "ValueChanged",
        "DateRangeSINCE", "DateRangeBEFORE", "Reset", "ToContains", "CcContains", "ToOrCcContains", "BodyContains",
        "SubjectOrBodyContains", "HeaderContains", "CategoryFilter", "FollowUpFlag"}},
      {"QuillpostObj.Category", {"Name"}},
      {"QuillpostObj.CategoryCollection", {"Length", "Add", "Clear", "RemoveAt", "Item", "Exists"}},
      {"QuillpostObj.Imap4Folder",
       {"FullPath", "IMAP4FolderFlags", "LocalPath", "Name", "Subscribed", "ServerPath", "SubFolders", "Init",
        "NoSelect", "ChangeKey", "UID", "FindChild", "Find", "EWSPublicFolder", "SubFolderList", "HasChildren"}},
      {"QuillpostObj.FolderCollection",
       {"Count", "Length", "Item", "IndexOf", "Add", "Insert", "Clear", "Remove", "RemoveAt"}},
  };
  for (const auto& c : kClasses) {
    ComPtr<IDispatch> object = New(c.progId);
    ASSERT_TRUE(object) << c.progId;
    for (size_t i = 0; i < c.members.size(); ++i) {
      // i counts from 0 and the DISPIDs from 1.
      EXPECT_EQ(IdOf(object.get(), c.members[i]), static_cast<DISPID>(i + 1)) << c.progId << "." << c.members[i];
    }
  }
}

TEST_F(ByName, MailInfo) {
  ComPtr<IDispatch> info = New("QuillpostObj.MailInfo");
  // The steps run in order on one object, so a read checks the write just before it and a new step
  // belongs next to its pair.
  struct Step {
    const char* member;
    std::vector<Arg> put;  // empty: a read
    const char* expected;
  };
  // Read is true only for -1, so a put of 1 leaves it false. FollowUpFlag has its first letter
  // lowered and the rest kept: "NOTFLAGGED" reads back as "nOTFLAGGED". A null UIDL reads back as
  // an empty string.
  const std::vector<Step> kSteps = {
      {"Size", {}, "0"},          {"Index", {}, "0"},        {"UIDL", {}, "''"},
      {"Read", {}, "false"},      {"PR_ENTRYID", {}, "empty"},
      {"Size", {Arg(-7)}, "ok"}, {"Size", {}, "-7"},
      {"UIDL", {Arg("1234.abc")}, "ok"}, {"UIDL", {}, "'1234.abc'"},
      {"UIDL", {Arg(static_cast<const char*>(nullptr))}, "ok"}, {"UIDL", {}, "''"},
      {"Read", {Arg::Bool(1)}, "ok"},  {"Read", {}, "false"},
      {"Read", {Arg::Bool(-1)}, "ok"}, {"Read", {}, "true"},
      {"Deleted", {Arg::Bool(-1)}, "ok"}, {"Deleted", {}, "true"},
      {"FollowUpFlag", {Arg("Flagged")}, "ok"}, {"FollowUpFlag", {}, "'flagged'"},
      {"FollowUpFlag", {Arg("NOTFLAGGED")}, "ok"}, {"FollowUpFlag", {}, "'nOTFLAGGED'"},
      {"PR_ENTRYID", {Arg("id")}, "ok"}, {"PR_ENTRYID", {}, "'id'"},
      {"Categories", {}, "object"},
  };
  for (const Step& s : kSteps) {
    std::string got = s.put.empty() ? Get(info.get(), s.member) : Put(info.get(), s.member, s.put[0]);
    EXPECT_EQ(got, s.expected) << s.member;
  }
  // The same collection on every read; a category added by name shows in it.
  ComPtr<IDispatch> categories = Object(info.get(), "Categories", DISPATCH_PROPERTYGET);
  ComPtr<IDispatch> red = New("QuillpostObj.Category");
  Put(red.get(), "Name", "Red");
  EXPECT_EQ(Method(categories.get(), "Add", {Arg(red.get())}), "empty");
  // The category was added through the first pointer, so a length of 1 here shows that the
  // property hands out the live collection and not a snapshot.
  ComPtr<IDispatch> again = Object(info.get(), "Categories", DISPATCH_PROPERTYGET);
  EXPECT_EQ(Get(again.get(), "Length"), "1");
  // Putting a null object succeeds and leaves an empty collection in place, so a reader never has
  // to deal with null after it.
  EXPECT_EQ(Put(info.get(), "Categories", Arg(static_cast<IDispatch*>(nullptr))), "ok");
  again = Object(info.get(), "Categories", DISPATCH_PROPERTYGET);
  EXPECT_EQ(Get(again.get(), "Length"), "0");
}

TEST_F(ByName, CategoryCollection) {
  ComPtr<IDispatch> list = New("QuillpostObj.CategoryCollection");
  ComPtr<IDispatch> red = New("QuillpostObj.Category"), loud = New("QuillpostObj.Category"),
                    empty = New("QuillpostObj.Category");
  // The two names differ in case only, and the third category keeps its empty name.
  Put(red.get(), "Name", "Red");
  Put(loud.get(), "Name", "RED");
  EXPECT_EQ(Get(empty.get(), "Name"), "''");
  // Three adds leave one entry: "RED" counts as the "Red" already there, and a category without a
  // name is not taken.
  for (IDispatch* c : {red.get(), loud.get(), empty.get()}) Method(list.get(), "Add", {Arg(c)});
  EXPECT_EQ(Get(list.get(), "Length"), "1");
  EXPECT_EQ(Method(list.get(), "Exists", {Arg("red")}), "true");
  EXPECT_EQ(Method(list.get(), "Exists", {Arg("")}), "false");
  EXPECT_EQ(Method(list.get(), "Item", {Arg(0)}), "object");
  // With one entry, 1 is just past the end. Item answers with a null object there, and RemoveAt
  // below ignores both -1 and 1 without failing.
  EXPECT_EQ(Method(list.get(), "Item", {Arg(1)}), "nothing");
  EXPECT_EQ(Method(list.get(), "RemoveAt", {Arg(-1)}), "empty");
  EXPECT_EQ(Method(list.get(), "RemoveAt", {Arg(1)}), "empty");
  EXPECT_EQ(Get(list.get(), "Length"), "1");
  EXPECT_EQ(Method(list.get(), "Clear"), "empty");
  EXPECT_EQ(Get(list.get(), "Length"), "0");
}

TEST_F(ByName, GetMailInfosParamType) {
  ComPtr<IDispatch> p = New("QuillpostObj.GetMailInfosParamType");
  // Each step carries its own invoke flag, because reads, writes and the Reset method are mixed in
  // one sequence.
  struct Step {
    const char* member;
    WORD flags;
    std::vector<Arg> args;
    const char* expected;
  };
  const WORD G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT, M = DISPATCH_METHOD;
  // All steps share one object, so the order carries the meaning. The flag is lowered right before
  // Reset, and the true that follows can come only from Reset. The ranges, options, date and
  // ToContains return to their defaults, but CategoryFilter keeps "Red".
  const std::vector<Step> kSteps = {
      {"ValueChanged", G, {}, "false"},        {"GetMailInfosOptions", G, {}, "1"},
      {"SeqRange", G, {}, "'1:*'"},             {"UIDRange", G, {}, "'1:*'"},
      {"GetMailInfosOptions", P, {Arg(1)}, "ok"}, {"ValueChanged", G, {}, "false"},
      {"DateRangeSINCE", P, {Arg::Date(46000.25)}, "ok"}, {"ValueChanged", G, {}, "false"},
      {"DateRangeSINCE", G, {}, "date 46000.250000"},
      {"SubjectContains", P, {Arg("")}, "ok"}, {"ValueChanged", G, {}, "true"},
      {"ValueChanged", P, {Arg::Bool(1)}, "ok"}, {"ValueChanged", G, {}, "false"},
      {"GetMailInfosOptions", P, {Arg(0x42)}, "ok"}, {"ValueChanged", G, {}, "true"},
      {"ToContains", P, {Arg("bob")}, "ok"},   {"CcContains", G, {}, "''"},
      {"CategoryFilter", P, {Arg("Red")}, "ok"}, {"SeqRange", P, {Arg("2:5")}, "ok"},
      {"ValueChanged", P, {Arg::Bool(0)}, "ok"},
      {"Reset", M, {}, "empty"},
      {"ValueChanged", G, {}, "true"},         {"SeqRange", G, {}, "'1:*'"},
      {"ToContains", G, {}, "''"},             {"GetMailInfosOptions", G, {}, "1"},
      {"DateRangeSINCE", G, {}, "date 0.000000"}, {"CategoryFilter", G, {}, "'Red'"},
  };
  for (const Step& s : kSteps) EXPECT_EQ(Call(p.get(), s.member, s.flags, s.args), s.expected) << s.member;
}

TEST_F(ByName, MailInfoCollection) {
  ComPtr<IDispatch> list = New("QuillpostObj.MailInfoCollection");
  ComPtr<IDispatch> a = New("QuillpostObj.MailInfo"), b = New("QuillpostObj.MailInfo");
  Put(a.get(), "UIDL", "a");
  Put(b.get(), "UIDL", "b");
  EXPECT_EQ(Method(list.get(), "Add", {Arg(a.get())}), "empty");
  // Two arguments of different types, which would fail or land wrongly if they were not sent in
  // reverse order. b now stands before a.
  EXPECT_EQ(Method(list.get(), "Insert", {Arg(0), Arg(b.get())}), "empty");
  EXPECT_EQ(Get(list.get(), "Count"), "2");
  ComPtr<IDispatch> first = Object(list.get(), "Item", DISPATCH_PROPERTYGET, {Arg(0)});
  EXPECT_EQ(Get(first.get(), "UIDL"), "'b'");
  // IndexOf takes a position and returns an object, as Item does; 2 is one past the end and gives
  // nothing.
  EXPECT_EQ(Method(list.get(), "IndexOf", {Arg(2)}), "nothing");
  // Remove finds the entry by the object passed, not by its position.
  EXPECT_EQ(Method(list.get(), "Remove", {Arg(b.get())}), "empty");
  EXPECT_EQ(Get(list.get(), "Length"), "1");
}

TEST_F(ByName, FolderProperties) {
  ComPtr<IDispatch> f = New("QuillpostObj.Imap4Folder");
  // A new folder answers with an array of no elements, and with an empty collection below, so a
  // script can loop over either without a test for null.
  EXPECT_EQ(Get(f.get(), "SubFolders"), "array of 0");
  ComPtr<IDispatch> list = Object(f.get(), "SubFolderList", DISPATCH_PROPERTYGET);
  EXPECT_EQ(Get(list.get(), "Count"), "0");
  for (const char* name : {"FullPath", "IMAP4FolderFlags", "LocalPath", "Name", "ServerPath", "ChangeKey", "UID"}) {
    EXPECT_EQ(Get(f.get(), name), "''") << name;
  }
  // The three paths are stored apart: writing one neither changes nor derives another. The server
  // form spells the same u-umlaut in IMAP's modified UTF-7, as "&APw-", and must come back
  // undecoded.
  EXPECT_EQ(Put(f.get(), "FullPath", "Archiv/Entw\xC3\xBC" "rfe"), "ok");
  EXPECT_EQ(Put(f.get(), "LocalPath", "Archiv\\Entw\xC3\xBC" "rfe"), "ok");
  EXPECT_EQ(Put(f.get(), "ServerPath", "Archiv/Entw&APw-rfe"), "ok");
  EXPECT_EQ(Get(f.get(), "FullPath"), "'Archiv/Entw\xC3\xBC" "rfe'");
  EXPECT_EQ(Get(f.get(), "LocalPath"), "'Archiv\\Entw\xC3\xBC" "rfe'");
  EXPECT_EQ(Get(f.get(), "ServerPath"), "'Archiv/Entw&APw-rfe'");
  // For all four flags only -1 means true. The put of 1 succeeds but reads back as false.
  for (const char* name : {"Subscribed", "NoSelect", "EWSPublicFolder", "HasChildren"}) {
    EXPECT_EQ(Get(f.get(), name), "false") << name;
    EXPECT_EQ(Put(f.get(), name, Arg::Bool(1)), "ok");
    EXPECT_EQ(Get(f.get(), name), "false") << name << " = 1";
    EXPECT_EQ(Put(f.get(), name, Arg::Bool(-1)), "ok");
    EXPECT_EQ(Get(f.get(), name), "true") << name << " = -1";
  }
}

TEST_F(ByName, FolderTreeAndFind) {
  ComPtr<IDispatch> work = Folder("work"), year = Folder("work\\2024"), inbox = Folder("INBOX");
  // The array holds its own references, and passing children below copies it, so the Arg can be
  // cleared on its own at the end.
  Arg children = Arg::Of(ArrayOf({year.get()}));
  EXPECT_EQ(Method(work.get(), "Init", {children}), "empty");
  EXPECT_EQ(Get(work.get(), "SubFolders"), "array of 1");
  Arg top = Arg::Of(ArrayOf({work.get(), inbox.get()}));
  // The search goes below the top level and compares whole local paths, ignoring case and treating
  // "/" like "\". So "Work/2024" finds "work\2024", while "2024" alone finds nothing.
  EXPECT_EQ(Method(inbox.get(), "Find", {top, "Work/2024"}), "object");
  ComPtr<IDispatch> found = Object(inbox.get(), "Find", DISPATCH_METHOD, {top, "Work/2024"});
  ASSERT_TRUE(found);
  EXPECT_EQ(Get(found.get(), "LocalPath"), "'work\\2024'");
  EXPECT_EQ(Method(inbox.get(), "Find", {top, "2024"}), "nothing");
  EXPECT_EQ(Method(inbox.get(), "Find", {top, static_cast<const char*>(nullptr)}), "nothing");
  // A first argument that is no array gives no match, not an error.
  EXPECT_EQ(Method(inbox.get(), "Find", {Arg(5), "INBOX"}), "nothing");
  EXPECT_EQ(Method(work.get(), "FindChild", {"WORK\\2024"}), "object");
  // FindChild looks below the folder only, so the folder's own path is not found.
  EXPECT_EQ(Method(work.get(), "FindChild", {"work"}), "nothing");
  // A script passes its array variable by reference.
  VARIANT byRef;
  byRef.vt = VT_BYREF | VT_VARIANT;
  // The variant only points at top, which must live until the call is over. Clearing a
  // by-reference variant does not free what it points to.
  byRef.pvarVal = &top.v;
  EXPECT_EQ(Method(inbox.get(), "Find", {Arg::Of(byRef), "inbox"}), "object");
  // SubFolderList in and out.
  ComPtr<IDispatch> list = New("QuillpostObj.FolderCollection");
  Method(list.get(), "Add", {Arg(inbox.get())});
  Method(list.get(), "Add", {Arg(year.get())});
  // The collection replaces the child that Init had set, and the new children show through
  // SubFolders as well, in the order they were added.
  EXPECT_EQ(Put(work.get(), "SubFolderList", Arg(list.get())), "ok");
  EXPECT_EQ(Get(work.get(), "SubFolders"), "array of 2");
  ComPtr<IDispatch> out = Object(work.get(), "SubFolderList", DISPATCH_PROPERTYGET);
  EXPECT_EQ(Get(out.get(), "Count"), "2");
  ComPtr<IDispatch> second = Object(out.get(), "Item", DISPATCH_PROPERTYGET, {Arg(1)});
  EXPECT_EQ(Get(second.get(), "LocalPath"), "'work\\2024'");
  // A null collection empties the children; the put itself does not fail.
  EXPECT_EQ(Put(work.get(), "SubFolderList", Arg(static_cast<IDispatch*>(nullptr))), "ok");
  EXPECT_EQ(Get(work.get(), "SubFolders"), "array of 0");
}

// A cycle made by name: INBOX holds work, work holds INBOX.
TEST_F(ByName, FindEndsOnACycle) {
  ComPtr<IDispatch> work = Folder("work"), inbox = Folder("INBOX");
  Method(work.get(), "Init", {Arg::Of(ArrayOf({inbox.get()}))});
  // INBOX also holds itself, so the ring has a short loop next to the long one, and a search has
  // to end on both.
  Method(inbox.get(), "Init", {Arg::Of(ArrayOf({work.get(), inbox.get()}))});
  Arg top = Arg::Of(ArrayOf({inbox.get()}));
  EXPECT_EQ(Method(work.get(), "Find", {top, "missing"}), "nothing");
  EXPECT_EQ(Method(work.get(), "FindChild", {"missing"}), "nothing");
  // WORK is reachable only through INBOX here, so this shows that the guard against endless search
  // doesn't cut off real matches.
  EXPECT_EQ(Method(work.get(), "Find", {top, "WORK"}), "object");
  // Folders in a ring hold references to each other and would stay alive after the test's own
  // pointers are gone. This gives INBOX a value with no folders in it.
  Method(inbox.get(), "Init", {Arg(0)});
}

TEST_F(ByName, FolderCollection) {
  ComPtr<IDispatch> list = New("QuillpostObj.FolderCollection");
  ComPtr<IDispatch> a = Folder("a"), b = Folder("b");
  EXPECT_EQ(Method(list.get(), "Add", {Arg(a.get())}), "empty");
  // Inserting at 0 moves a to position 1, which the read of item 0 confirms below.
  EXPECT_EQ(Method(list.get(), "Insert", {Arg(0), Arg(b.get())}), "empty");
  EXPECT_EQ(Get(list.get(), "Count"), "2");
  EXPECT_EQ(Get(list.get(), "Length"), "2");
  ComPtr<IDispatch> first = Object(list.get(), "Item", DISPATCH_PROPERTYGET, {Arg(0)});
  EXPECT_EQ(Get(first.get(), "LocalPath"), "'b'");
  EXPECT_EQ(Method(list.get(), "IndexOf", {Arg(-1)}), "nothing");
  EXPECT_EQ(Method(list.get(), "Remove", {Arg(b.get())}), "empty");
  // Once b is removed, a has moved back to position 0, so this empties the list.
  EXPECT_EQ(Method(list.get(), "RemoveAt", {Arg(0)}), "empty");
  EXPECT_EQ(Get(list.get(), "Count"), "0");
}

}  // namespace
