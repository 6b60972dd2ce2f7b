// MailInfo and MailInfoCollection early-bound: defaults, the boolean rule,
// FollowUpFlag's first letter, PR_ENTRYID copies and the category
// collection made on first read.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "QuillpostObj.h"
#include "client/mail_info.h"
#include "client/mail_info_collection.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "tests/frame/loaded_module.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::U16;
using qp::test::U8;

// The object is built straight from its class rather than through a registered CLSID, so this
// works with nothing registered, which MailInfoAlone relies on. A failed creation is only recorded
// here, and the caller's test goes on.
ComPtr<IMailInfo> NewInfo() {
  ComPtr<IMailInfo> info;
  EXPECT_EQ(qp::frame::CreateObject<CMailInfo>(nullptr, IID_IMailInfo, info.put_void()), S_OK);
  return info;
}

// Takes ownership of the string and frees it, so the caller must not use it again. The length
// comes from SysStringLen, which keeps embedded zero characters. A null string reads as "(null)",
// which lets a test tell it from an empty one.
std::string TakeText(BSTR text) {
  std::string out = text ? U8(std::u16string(text, SysStringLen(text))) : "(null)";
  SysFreeString(text);
  return out;
}

using TextGet = HRESULT (STDMETHODCALLTYPE IMailInfo::*)(BSTR*);
using TextPut = HRESULT (STDMETHODCALLTYPE IMailInfo::*)(BSTR);
using FlagGet = HRESULT (STDMETHODCALLTYPE IMailInfo::*)(VARIANT_BOOL*);
using FlagPut = HRESULT (STDMETHODCALLTYPE IMailInfo::*)(VARIANT_BOOL);

// The string starts null, so a getter that returns S_OK without writing gives "(null)" and fails a
// comparison with "".
std::string Get(IMailInfo* info, TextGet get) {
  BSTR text = nullptr;
  EXPECT_EQ((info->*get)(&text), S_OK);
  return TakeText(text);
}

// A null text is passed on as a null BSTR, a separate case from "". The string is freed right
// after the call, so a value read back later must come from the object's own copy.
void Put(IMailInfo* info, TextPut put, const char* text) {
  BSTR value = text ? SysAllocString(U16(text).c_str()) : nullptr;
  EXPECT_EQ((info->*put)(value), S_OK);
  SysFreeString(value);
}

// Registration is needed because the category collection is created by CLSID, both inside
// get_Categories and directly in one test.
class MailInfo : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.ok());
    ASSERT_EQ(module_.DllRegisterServer(), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  }
  // Runs after the test body has ended, so the ComPtr locals there have released their objects
  // before the apartment closes.
  void TearDown() override { CoUninitialize(); }

  qp::test::LoadedModule module_;
};

TEST_F(MailInfo, NewObjectReadsEmpty) {
  ComPtr<IMailInfo> info = NewInfo();
  // Starting from -1 shows that the getter really wrote the 0.
  LONG number = -1;
  EXPECT_EQ(info->get_Size(&number), S_OK);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(info->get_Index(&number), S_OK);
  EXPECT_EQ(number, 0);
  for (TextGet get : {&IMailInfo::get_UIDL, &IMailInfo::get_IMAP4Flags, &IMailInfo::get_ChangeKey,
                      &IMailInfo::get_FollowUpFlag}) {
    EXPECT_EQ(Get(info.get(), get), "");
  }
  for (FlagGet get : {&IMailInfo::get_Read, &IMailInfo::get_Deleted}) {
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that leaves the flag alone
    // is caught.
    VARIANT_BOOL flag = 7;
    EXPECT_EQ((info.get()->*get)(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
  }
  // Left uninitialized on purpose of the out parameter: the getter has to fill it without reading
  // it. VT_EMPTY owns nothing, so no clear follows.
  VARIANT id;
  EXPECT_EQ(info->get_PR_ENTRYID(&id), S_OK);
  EXPECT_EQ(id.vt, VT_EMPTY);
  // The collection is made on the first read and kept.
  ComPtr<ICategoryCollection> first, second;
  ASSERT_EQ(info->get_Categories(first.put()), S_OK);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get_Length(&number), S_OK);
  EXPECT_EQ(number, 0);
  ASSERT_EQ(info->get_Categories(second.put()), S_OK);
  // Both references are still held here, so equal addresses mean one object and not a reused block
  // of memory.
  EXPECT_EQ(first.get(), second.get());
}

TEST_F(MailInfo, ValuesAsStored) {
  struct Case {
    const char* what;
    TextPut put;
    TextGet get;
    const char* value;
    std::string expected;
  };
  // The null rows expect "" and not "(null)": after a null put the getter still returns a real,
  // empty string.
  const Case kCases[] = {
      {"UIDL", &IMailInfo::put_UIDL, &IMailInfo::get_UIDL, "1BC2.a", "1BC2.a"},
      {"UIDL null", &IMailInfo::put_UIDL, &IMailInfo::get_UIDL, nullptr, ""},
      {"IMAP4Flags", &IMailInfo::put_IMAP4Flags, &IMailInfo::get_IMAP4Flags, "(\\Seen)", "(\\Seen)"},
      {"ChangeKey", &IMailInfo::put_ChangeKey, &IMailInfo::get_ChangeKey, "CQAAAB", "CQAAAB"},
      // Only a capital first letter is lowered.
      {"Flagged", &IMailInfo::put_FollowUpFlag, &IMailInfo::get_FollowUpFlag, "Flagged", "flagged"},
      {"NotFlagged", &IMailInfo::put_FollowUpFlag, &IMailInfo::get_FollowUpFlag, "NotFlagged", "notFlagged"},
      {"NOTFLAGGED", &IMailInfo::put_FollowUpFlag, &IMailInfo::get_FollowUpFlag, "NOTFLAGGED", "nOTFLAGGED"},
      {"complete", &IMailInfo::put_FollowUpFlag, &IMailInfo::get_FollowUpFlag, "complete", "complete"},
      {"digit first", &IMailInfo::put_FollowUpFlag, &IMailInfo::get_FollowUpFlag, "1Flag", "1Flag"},
      {"empty", &IMailInfo::put_FollowUpFlag, &IMailInfo::get_FollowUpFlag, "", ""},
      {"null", &IMailInfo::put_FollowUpFlag, &IMailInfo::get_FollowUpFlag, nullptr, ""},
  };
  for (const Case& c : kCases) {
    ComPtr<IMailInfo> info = NewInfo();
    // The earlier value proves that the second put replaces it. With "before" stored, a null put
    // must read back as "", so a setter that ignored null would fail.
    Put(info.get(), c.put, "before");
    Put(info.get(), c.put, c.value);
    EXPECT_EQ(Get(info.get(), c.get), c.expected) << c.what;
  }
  ComPtr<IMailInfo> info = NewInfo();
  // Negative and extreme numbers come back unchanged, so neither setter clamps. The locals start
  // at 1, which is not in the list, so an unwritten result shows.
  for (LONG value : {-5, INT_MAX, INT_MIN, 0}) {
    LONG size = 1, index = 1;
    info->put_Size(value);
    info->put_Index(value);
    info->get_Size(&size);
    info->get_Index(&index);
    EXPECT_EQ(size, value);
    EXPECT_EQ(index, value);
  }
}

// Only VARIANT_TRUE sets a flag; any other value, 1 included, clears it.
TEST_F(MailInfo, FlagsTakeOnlyVariantTrue) {
  const struct {
    FlagPut put;
    FlagGet get;
  } kFlags[] = {{&IMailInfo::put_Read, &IMailInfo::get_Read}, {&IMailInfo::put_Deleted, &IMailInfo::get_Deleted}};
  // Each row is a first put, a second put and the value then read. In {-1, 1, 0} the flag is set
  // and a put of 1 clears it; it is neither kept nor treated as true. Values 2 and -2 are nonzero
  // too and still read as 0.
  const struct {
    VARIANT_BOOL before, value, expected;
  } kCases[] = {{0, 1, 0}, {0, -1, -1}, {-1, 1, 0}, {-1, 0, 0}, {-1, 2, 0}, {0, -2, 0}};
  for (const auto& flag : kFlags) {
    for (const auto& c : kCases) {
      // A fresh object for each row keeps one row's flag from reaching the next.
      ComPtr<IMailInfo> info = NewInfo();
      (info.get()->*flag.put)(c.before);
      (info.get()->*flag.put)(c.value);
      VARIANT_BOOL read = 7;
      (info.get()->*flag.get)(&read);
      EXPECT_EQ(read, c.expected) << c.before << " then " << c.value;
    }
  }
}

// Builds a one-dimensional byte array with lower bound 0, which the caller owns. The access lock
// must be given back before returning, because a locked array cannot be destroyed by VariantClear.
SAFEARRAY* Bytes(const std::string& bytes) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
  SafeArrayUnaccessData(array);
  return array;
}

// The type is checked before parray is touched, since for other types that field holds something
// else. The length comes from the array bound, so zero bytes inside the data survive.
std::string BytesOf(const VARIANT& v) {
  if (v.vt != (VT_ARRAY | VT_UI1)) return "not bytes";
  void* data = nullptr;
  SafeArrayAccessData(v.parray, &data);
  std::string out(static_cast<char*>(data), v.parray->rgsabound[0].cElements);
  SafeArrayUnaccessData(v.parray);
  return out;
}

TEST_F(MailInfo, EntryIdIsCopiedBothWays) {
  ComPtr<IMailInfo> info = NewInfo();
  VARIANT id;
  VariantInit(&id);
  id.vt = VT_ARRAY | VT_UI1;
  // The explicit length 3 is needed because the first byte is zero; without it the string would be
  // built empty.
  id.parray = Bytes(std::string("\x00\x01\xFE", 3));
  EXPECT_EQ(info->put_PR_ENTRYID(id), S_OK);
  VariantClear(&id);  // the object kept its own copy
  VARIANT read, again;
  ASSERT_EQ(info->get_PR_ENTRYID(&read), S_OK);
  EXPECT_EQ(BytesOf(read), std::string("\x00\x01\xFE", 3));
  ASSERT_EQ(info->get_PR_ENTRYID(&again), S_OK);
  // Both arrays are alive at this point, so different addresses prove that each read hands out its
  // own copy.
  EXPECT_NE(read.parray, again.parray);
  VariantClear(&again);
  // A reference is stored as the value it refers to; any type is kept.
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BYREF | VT_VARIANT;
  // byRef only points at read and owns nothing, so it is never cleared itself.
  byRef.pvarVal = &read;
  EXPECT_EQ(info->put_PR_ENTRYID(byRef), S_OK);
  // Clearing the referred value before the next read shows that the put followed the reference and
  // copied the bytes. A stored pointer would now lead to an empty variant.
  VariantClear(&read);
  ASSERT_EQ(info->get_PR_ENTRYID(&again), S_OK);
  EXPECT_EQ(BytesOf(again), std::string("\x00\x01\xFE", 3));
  VariantClear(&again);
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 42;
  EXPECT_EQ(info->put_PR_ENTRYID(number), S_OK);
  ASSERT_EQ(info->get_PR_ENTRYID(&again), S_OK);
  EXPECT_EQ(again.vt, VT_I4);
  EXPECT_EQ(again.lVal, 42);
}

TEST_F(MailInfo, CategoriesAreReplacedAndReleased) {
  ComPtr<IMailInfo> info = NewInfo();
  ComPtr<ICategoryCollection> made, mine, read;
  ASSERT_EQ(info->get_Categories(made.put()), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_CategoryCollection, nullptr, CLSCTX_ALL, IID_ICategoryCollection,
                             mine.put_void()),
            S_OK);
  EXPECT_EQ(info->put_Categories(mine.get()), S_OK);
  ASSERT_EQ(info->get_Categories(read.put()), S_OK);
  EXPECT_EQ(read.get(), mine.get());
  // Drops the extra reference, leaving the collection held by mine and by the object.
  read.Reset();
  // A null collection: the next read makes a new, empty one.
  EXPECT_EQ(info->put_Categories(nullptr), S_OK);
  // detach gives up the pointer without releasing it, so this Release is for the test's own
  // reference. It returns 0 only if the object let go of its reference when mine was put.
  EXPECT_EQ(made.detach()->Release(), 0u) << "the first collection was released by put";
  ASSERT_EQ(info->get_Categories(read.put()), S_OK);
  ASSERT_TRUE(read);
  EXPECT_NE(read.get(), mine.get());
  // Destroying the object releases the collection it holds.
  info->put_Categories(mine.get());
  info.Reset();
  // The object was the only other holder, so a count of 0 here shows that its destruction released
  // the collection.
  EXPECT_EQ(mine.detach()->Release(), 0u);
}

// One getter is tried for each kind of result: number, text, flag, variant and interface.
TEST_F(MailInfo, NullOutPointersAreRefused) {
  ComPtr<IMailInfo> info = NewInfo();
  EXPECT_EQ(info->get_Size(nullptr), E_POINTER);
  EXPECT_EQ(info->get_UIDL(nullptr), E_POINTER);
  EXPECT_EQ(info->get_Read(nullptr), E_POINTER);
  EXPECT_EQ(info->get_PR_ENTRYID(nullptr), E_POINTER);
  EXPECT_EQ(info->get_Categories(nullptr), E_POINTER);
}

// Runs in a process of its own where nothing is registered.
TEST(MailInfoAlone, CategoriesWithoutTheClassGiveTheActivationError) {
  // This test has no fixture, so it opens the apartment itself and leaves the module unregistered.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  ComPtr<IMailInfo> info = NewInfo();
  ComPtr<ICategoryCollection> read;
  // The error from activation reaches the caller unchanged and the out pointer stays null.
  EXPECT_EQ(info->get_Categories(read.put()), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(read);
  // The object must go before CoUninitialize; left to its destructor it would be released after
  // the apartment had closed.
  info.Reset();
  CoUninitialize();
}

// Describes the list as its count, a colon and the UIDLs in order, so "2:ab" is a list of a then
// b. A "!" before the colon means that Count and Length disagree; their different start values
// also expose a getter that writes nothing.
std::string Order(IMailInfoCollection* list) {
  LONG count = 0, length = -1;
  list->get_Count(&count);
  list->get_Length(&length);
  std::string out = std::to_string(count) + (count == length ? ":" : "!:");
  // Runs one place past each end. For two items it asks for -1, 0, 1 and 2, and the outer two must
  // give no item, or an extra letter would appear.
  for (LONG i = -1; i <= count; ++i) {
    ComPtr<IMailInfo> item, viaIndexOf;
    list->get_Item(i, item.put());
    list->IndexOf(i, viaIndexOf.put());
    if (item.get() != viaIndexOf.get()) return "Item and IndexOf differ";
    if (item) out += Get(item.get(), &IMailInfo::get_UIDL);
  }
  return out;
}

TEST(MailInfoCollection, OrderedListOfInfos) {
  ComPtr<IMailInfoCollection> list;
  ASSERT_EQ(qp::frame::CreateObject<CMailInfoCollection>(nullptr, IID_IMailInfoCollection, list.put_void()), S_OK);
  ComPtr<IMailInfo> a = NewInfo(), b = NewInfo(), c = NewInfo();
  Put(a.get(), &IMailInfo::put_UIDL, "a");
  Put(b.get(), &IMailInfo::put_UIDL, "b");
  Put(c.get(), &IMailInfo::put_UIDL, "c");
  EXPECT_EQ(Order(list.get()), "0:");
  list->Add(a.get());
  // Adding null leaves no place behind: three calls give a count of 2.
  list->Add(nullptr);
  list->Add(b.get());
  EXPECT_EQ(Order(list.get()), "2:ab");
  // Index 0 puts c in front, giving cab. Index 9 is past the end and appends, giving cabc. Index
  // -1 changes nothing, so a is not added again. The same object may stand in the list twice.
  list->Insert(0, c.get());
  list->Insert(9, c.get());
  list->Insert(-1, a.get());
  EXPECT_EQ(Order(list.get()), "4:cabc");
  // Only the first match goes: cabc becomes abc, with the later c kept.
  list->Remove(c.get());
  EXPECT_EQ(Order(list.get()), "3:abc");
  // With three items index 3 is just past the end and is ignored; index 1 then removes b.
  list->RemoveAt(3);
  list->RemoveAt(1);
  EXPECT_EQ(Order(list.get()), "2:ac");
  list->Clear();
  EXPECT_EQ(Order(list.get()), "0:");
  EXPECT_EQ(a.detach()->Release(), 0u) << "the list released each place it held";
}

}  // namespace
