// Imap4Folder early-bound: the property rules, SubFolders as a copied array,
// Init, SubFolderList both ways, and Find / FindChild over trees a host
// builds, cycles included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "client/imap4_folder.h"
#include "client/imap4_folder_array.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "tests/frame/loaded_module.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::U16;
using qp::test::U8;
using TextGet = HRESULT (STDMETHODCALLTYPE IImap4Folder::*)(BSTR*);
using TextPut = HRESULT (STDMETHODCALLTYPE IImap4Folder::*)(BSTR);
using FlagGet = HRESULT (STDMETHODCALLTYPE IImap4Folder::*)(VARIANT_BOOL*);
using FlagPut = HRESULT (STDMETHODCALLTYPE IImap4Folder::*)(VARIANT_BOOL);

// Without localPath no property is put at all, which lets a test read what a new folder starts
// with. The BSTR is freed straight after the put, so later reads depend on the folder having its
// own text.
ComPtr<IImap4Folder> NewFolder(const char* localPath = nullptr) {
  ComPtr<IImap4Folder> folder;
  EXPECT_EQ(qp::frame::CreateObject<CImap4Folder>(nullptr, IID_IImap4Folder, folder.put_void()), S_OK);
  if (localPath) {
    BSTR text = SysAllocString(U16(localPath).c_str());
    folder->put_LocalPath(text);
    SysFreeString(text);
  }
  return folder;
}

// Reads LocalPath unless another getter is passed. A null BSTR becomes "(null)", so it can't pass
// for an empty string, and taking the length from SysStringLen keeps text behind an embedded NUL
// visible to the comparison.
std::string Text(IImap4Folder* folder, TextGet get = &IImap4Folder::get_LocalPath) {
  BSTR text = nullptr;
  EXPECT_EQ((folder->*get)(&text), S_OK);
  std::string out = text ? U8(std::u16string(text, SysStringLen(text))) : "(null)";
  SysFreeString(text);
  return out;
}

// A VARIANT array of the folders (the form SubFolders has).
struct Array {
  // MakeFolderArray has to fill value completely, since nothing initialises it before. The
  // references in refs go away when the constructor returns; the array then lives on its own
  // references to the folders.
  explicit Array(const std::vector<IImap4Folder*>& folders) {
    FolderRefs refs;
    for (IImap4Folder* f : folders) refs.push_back(ComPtr<IImap4Folder>::Share(f));
    EXPECT_TRUE(MakeFolderArray(refs, &value));
  }
  // Destroys the SAFEARRAY and releases the folder references in it. An Array must therefore not
  // be copied, or two destructors would clear the same array.
  ~Array() { VariantClear(&value); }
  VARIANT value;
};

// Replaces whatever sub-folders the parent had. The local array is cleared on return, so the
// parent must hold its own copy; an empty list unlinks the children, which the cycle tests use for
// cleanup.
void SetChildren(IImap4Folder* parent, const std::vector<IImap4Folder*>& children) {
  Array array(children);
  EXPECT_EQ(parent->Init(array.value), S_OK);
}

// What Find gave, as its LocalPath.
std::string Found(IImap4Folder* found) {
  // Takes over the reference that Find returned, so the path has to be read before the Release and
  // the caller must not use the pointer afterwards.
  if (!found) return "(none)";
  std::string path = Text(found);
  found->Release();
  return path;
}

// The folder named any just supplies an object to call; the search runs over the folders argument
// and not over its own children. A null name is passed on as a null BSTR.
std::string Find(IImap4Folder* any, const VARIANT& folders, const char* name) {
  BSTR text = name ? SysAllocString(U16(name).c_str()) : nullptr;
  // Starts as a non-null junk pointer, so "(none)" can come out only if Find itself wrote null on
  // a miss.
  IImap4Folder* found = reinterpret_cast<IImap4Folder*>(&found);
  EXPECT_EQ(any->Find(folders, text, &found), S_OK);
  SysFreeString(text);
  return Found(found);
}

TEST(Imap4Folder, NewFolderReadsEmpty) {
  ComPtr<IImap4Folder> folder = NewFolder();
  // Expecting "" rather than "(null)" means that an unset text property must return a real, empty
  // BSTR.
  for (TextGet get : {&IImap4Folder::get_FullPath, &IImap4Folder::get_IMAP4FolderFlags, &IImap4Folder::get_LocalPath,
                      &IImap4Folder::get_Name, &IImap4Folder::get_ServerPath, &IImap4Folder::get_ChangeKey,
                      &IImap4Folder::get_UID}) {
    EXPECT_EQ(Text(folder.get(), get), "");
  }
  for (FlagGet get : {&IImap4Folder::get_Subscribed, &IImap4Folder::get_NoSelect,
                      &IImap4Folder::get_EWSPublicFolder, &IImap4Folder::get_HasChildren}) {
    // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so a getter that returns S_OK without writing
    // its result fails the check.
    VARIANT_BOOL flag = 7;
    EXPECT_EQ((folder.get()->*get)(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
  }
  VARIANT sub;
  ASSERT_EQ(folder->get_SubFolders(&sub), S_OK);
  ASSERT_EQ(sub.vt, VT_ARRAY | VT_VARIANT);
  // No sub-folders means a real array with one dimension, lower bound 0 and no elements, not an
  // empty VARIANT, so a caller can loop over its bounds without a special case.
  EXPECT_EQ(SafeArrayGetDim(sub.parray), 1u);
  EXPECT_EQ(sub.parray->rgsabound[0].cElements, 0u);
  EXPECT_EQ(sub.parray->rgsabound[0].lLbound, 0);
  VariantClear(&sub);
}

TEST(Imap4Folder, PropertyRules) {
  struct Text_ {
    TextPut put;
    TextGet get;
  } const kTexts[] = {
      {&IImap4Folder::put_FullPath, &IImap4Folder::get_FullPath},
      {&IImap4Folder::put_IMAP4FolderFlags, &IImap4Folder::get_IMAP4FolderFlags},
      {&IImap4Folder::put_LocalPath, &IImap4Folder::get_LocalPath},
      {&IImap4Folder::put_Name, &IImap4Folder::get_Name},
      {&IImap4Folder::put_ServerPath, &IImap4Folder::get_ServerPath},
      {&IImap4Folder::put_ChangeKey, &IImap4Folder::get_ChangeKey},
      {&IImap4Folder::put_UID, &IImap4Folder::get_UID},
  };
  for (const Text_& t : kTexts) {
    ComPtr<IImap4Folder> folder = NewFolder();
    // The length 13 is 8 characters, the NUL and the 4 of "tail". It must be given explicitly,
    // because SysAllocString would stop at the NUL and the rule would go untested.
    BSTR value = SysAllocStringLen(u"Entw\u00fcrfe\0tail", 13);  // kept up to its first NUL
    (folder.get()->*t.put)(value);
    SysFreeString(value);
    EXPECT_EQ(Text(folder.get(), t.get), "Entw\xC3\xBCrfe");
    (folder.get()->*t.put)(nullptr);
    // A null BSTR counts as an empty string: it clears the text put just before instead of leaving
    // it.
    EXPECT_EQ(Text(folder.get(), t.get), "");
  }
  struct Flag {
    FlagPut put;
    FlagGet get;
  } const kFlags[] = {
      {&IImap4Folder::put_Subscribed, &IImap4Folder::get_Subscribed},
      {&IImap4Folder::put_NoSelect, &IImap4Folder::get_NoSelect},
      {&IImap4Folder::put_EWSPublicFolder, &IImap4Folder::get_EWSPublicFolder},
      {&IImap4Folder::put_HasChildren, &IImap4Folder::get_HasChildren},
  };
  // Only -1, the value of VARIANT_TRUE, sets a flag. Any other value here stores false, even a
  // nonzero one: with -1 before, putting 1 reads back 0, so the odd value is not ignored but
  // clears the flag.
  const struct {
    VARIANT_BOOL before, value, expected;
  } kCases[] = {{0, 1, 0}, {0, -1, -1}, {-1, 1, 0}, {-1, 0, 0}, {0, 0x7FFF, 0}};
  for (const Flag& f : kFlags) {
    for (const auto& c : kCases) {
      ComPtr<IImap4Folder> folder = NewFolder();
      (folder.get()->*f.put)(c.before);
      (folder.get()->*f.put)(c.value);
      VARIANT_BOOL read = 7;
      (folder.get()->*f.get)(&read);
      EXPECT_EQ(read, c.expected) << c.before << " then " << c.value;
    }
  }
}

TEST(Imap4Folder, SubFoldersIsACopyWithItsOwnReferences) {
  ComPtr<IImap4Folder> parent = NewFolder("A"), child = NewFolder("A\\B");
  SetChildren(parent.get(), {child.get()});
  VARIANT copy;
  ASSERT_EQ(parent->get_SubFolders(&copy), S_OK);
  EXPECT_EQ(FolderElements(copy).size(), 1u);
  VARIANT again;
  ASSERT_EQ(parent->get_SubFolders(&again), S_OK);
  EXPECT_NE(copy.parray, again.parray);
  // Has to go before the count below, as this second copy holds a reference to the child too.
  VariantClear(&again);
  // Three references now: ours, the parent's array and the copy.
  EXPECT_EQ(child->AddRef(), 4u);
  child->Release();
  VariantClear(&copy);
  parent.Reset();
  // detach gives up the pointer without releasing it, so this Release drops the last reference and
  // returns 0. A reference left behind by the parent or the copy would make it 1 or more.
  EXPECT_EQ(child.detach()->Release(), 0u) << "the parent released its array";
}

TEST(Imap4Folder, InitKeepsAnyValueAndFollowsReferences) {
  ComPtr<IImap4Folder> folder = NewFolder(), child = NewFolder("c");
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 5;
  EXPECT_EQ(folder->Init(number), S_OK);
  VARIANT read;
  ASSERT_EQ(folder->get_SubFolders(&read), S_OK);
  EXPECT_EQ(read.vt, VT_I4);
  EXPECT_EQ(read.lVal, 5);
  BSTR name = SysAllocString(u"c");
  ComPtr<IImap4Folder> found;
  EXPECT_EQ(folder->FindChild(name, found.put()), S_OK);
  EXPECT_FALSE(found) << "no array, no children";
  {
    // The array dies at the end of this block, before FindChild runs. Init must therefore follow
    // the reference and copy the array behind it; keeping the VT_BYREF value would leave a
    // dangling pointer.
    Array array({child.get()});
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &array.value;
    EXPECT_EQ(folder->Init(byRef), S_OK);
  }
  EXPECT_EQ(folder->FindChild(name, found.put()), S_OK);
  EXPECT_EQ(found.get(), child.get());
  SysFreeString(name);
}

// Gives the count, a colon and then the paths in index order from 0, such as "3:P\c,P\a,P\b,", so
// one comparison checks both number and order.
std::string Paths(IFolderCollection* list) {
  LONG count = 0;
  list->get_Count(&count);
  std::string out = std::to_string(count) + ":";
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IImap4Folder> item;
    list->get_Item(i, item.put());
    out += (item ? Text(item.get()) : "null") + ",";
  }
  return out;
}

// FolderCollection is made through CoCreateInstance, which needs its class registered and COM
// initialised on this thread. SetUp does both before a test body runs.
class Imap4FolderActivated : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.ok());
    ASSERT_EQ(module_.DllRegisterServer(), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  }
  void TearDown() override { CoUninitialize(); }

  ComPtr<IFolderCollection> NewList(const std::vector<IImap4Folder*>& folders) {
    ComPtr<IFolderCollection> list;
    EXPECT_EQ(CoCreateInstance(CLSID_FolderCollection, nullptr, CLSCTX_ALL, IID_IFolderCollection,
                               list.put_void()),
              S_OK);
    for (IImap4Folder* f : folders) list->Add(f);
    return list;
  }

  // As a member it is destroyed after TearDown, so it still exists while CoUninitialize runs.
  qp::test::LoadedModule module_;
};

TEST_F(Imap4FolderActivated, SubFolderListBothWays) {
  ComPtr<IImap4Folder> parent = NewFolder("P"), a = NewFolder("P\\a"), b = NewFolder("P\\b"), c = NewFolder("P\\c");
  ComPtr<IFolderCollection> read;
  ASSERT_EQ(parent->get_SubFolderList(read.put()), S_OK);
  EXPECT_EQ(Paths(read.get()), "0:");
  // A collection of three gives an array of three folders in its order;
  // the collection itself is not kept.
  ComPtr<IFolderCollection> given = NewList({c.get(), a.get(), b.get()});
  EXPECT_EQ(parent->put_SubFolderList(given.get()), S_OK);
  VARIANT sub;
  ASSERT_EQ(parent->get_SubFolders(&sub), S_OK);
  ASSERT_EQ(sub.vt, VT_ARRAY | VT_VARIANT);
  ASSERT_EQ(sub.parray->rgsabound[0].cElements, 3u);
  auto* elements = static_cast<VARIANT*>(sub.parray->pvData);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(elements[i].vt, VT_DISPATCH);
  EXPECT_EQ(elements[0].pdispVal, static_cast<IDispatch*>(c.get()));
  VariantClear(&sub);
  // A result of 0 shows that the parent took the folders out of the collection and kept no
  // reference to the collection itself.
  EXPECT_EQ(given.detach()->Release(), 0u);
  ASSERT_EQ(parent->get_SubFolderList(read.put()), S_OK);
  EXPECT_EQ(Paths(read.get()), "3:P\\c,P\\a,P\\b,");
  // The collection holds references to the folders as well, so it must go before the count: ours,
  // the array's and the one AddRef adds make 3.
  read.Reset();
  // Exactly one reference per folder in the array.
  EXPECT_EQ(a->AddRef(), 3u);
  a->Release();
  // Null leaves an empty array.
  EXPECT_EQ(parent->put_SubFolderList(nullptr), S_OK);
  ASSERT_EQ(parent->get_SubFolderList(read.put()), S_OK);
  EXPECT_EQ(Paths(read.get()), "0:");
  // Putting null must also have released the old array, otherwise a reference to this folder would
  // remain.
  EXPECT_EQ(a.detach()->Release(), 0u);
}

// Top level: work (with work\2024), Inbox (with Inbox\Sub (with
// Inbox\Sub\Deep)), and an element that is not a folder.
class FindTree : public testing::Test {
 protected:
  void SetUp() override {
    SetChildren(work_.get(), {year_.get()});
    SetChildren(inbox_.get(), {sub_.get()});
    SetChildren(sub_.get(), {deep_.get()});
  }

  ComPtr<IImap4Folder> work_ = NewFolder("work"), year_ = NewFolder("work\\2024");
  ComPtr<IImap4Folder> inbox_ = NewFolder("Inbox"), sub_ = NewFolder("Inbox\\Sub");
  ComPtr<IImap4Folder> deep_ = NewFolder("Inbox\\Sub\\Deep");
  // Must stay below the folders: members are initialised in declaration order, and this
  // initialiser reads work_ and inbox_. SetUp links the sub-folders later, which still shows here
  // because the array refers to the same objects.
  Array top_{{work_.get(), inbox_.get()}};
};

TEST_F(FindTree, ByFullPathWithEitherSeparator) {
  const struct {
    const char* name;
    const char* found;
  } kCases[] = {
      {"Work/2024", "work\\2024"},  {"work\\2024", "work\\2024"}, {"2024", "(none)"},
      {"INBOX", "Inbox"},           {"inbox/sub/DEEP", "Inbox\\Sub\\Deep"},
      {"Sub", "(none)"},            {"Inbox/Sub/", "(none)"},     {"", "(none)"},
      {nullptr, "(none)"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Find(work_.get(), top_.value, c.name), c.found) << (c.name ? c.name : "null");
  }
  // FindChild searches below the folder only, by the same full paths.
  BSTR name = SysAllocString(u"Inbox/Sub/Deep");
  ComPtr<IImap4Folder> found;
  EXPECT_EQ(inbox_->FindChild(name, found.put()), S_OK);
  EXPECT_EQ(found.get(), deep_.get());
  EXPECT_EQ(work_->FindChild(name, found.put()), S_OK);
  EXPECT_FALSE(found);
  SysFreeString(name);
}

TEST_F(FindTree, OtherValuesAndElements) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(Find(work_.get(), v, "Inbox"), "(none)") << "empty";
  v.vt = VT_NULL;
  EXPECT_EQ(Find(work_.get(), v, "Inbox"), "(none)") << "null";
  v.vt = VT_I4;
  v.lVal = 1;
  EXPECT_EQ(Find(work_.get(), v, "Inbox"), "(none)") << "a number";
  v.vt = VT_DISPATCH;
  // v borrows this pointer without AddRef. That balances because v is overwritten, not cleared,
  // until it owns the mixed array below.
  v.pdispVal = inbox_.get();
  EXPECT_EQ(Find(work_.get(), v, "Inbox"), "(none)") << "a folder, not an array";
  // The array by reference, directly and through a VARIANT.
  v.vt = VT_BYREF | VT_ARRAY | VT_VARIANT;
  v.pparray = &top_.value.parray;
  EXPECT_EQ(Find(work_.get(), v, "Inbox/Sub"), "Inbox\\Sub");
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = &top_.value;
  EXPECT_EQ(Find(work_.get(), v, "Inbox/Sub"), "Inbox\\Sub");
  // Elements that are not folders are passed over.
  SAFEARRAY* mixed = SafeArrayCreateVector(VT_VARIANT, 0, 4);
  auto* e = static_cast<VARIANT*>(mixed->pvData);
  e[0].vt = VT_I4;
  e[1].vt = VT_DISPATCH;
  // An object element may be null, so the search has to test the pointer before using it.
  e[1].pdispVal = nullptr;
  e[2].vt = VT_BSTR;
  // Has the very text searched for, yet must not match, because it is a string and not a folder.
  e[2].bstrVal = SysAllocString(u"Inbox");
  e[3].vt = VT_DISPATCH;
  // The array needs a reference of its own, which detach hands over; the final VariantClear
  // releases it along with the BSTR and the array.
  e[3].pdispVal = ComPtr<IImap4Folder>::Share(inbox_.get()).detach();
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = mixed;
  EXPECT_EQ(Find(work_.get(), v, "inbox"), "Inbox");
  VariantClear(&v);
}

// Depth first: a folder's sub-folders come before its next sibling.
TEST_F(FindTree, FirstMatchDepthFirst) {
  ComPtr<IImap4Folder> odd = NewFolder("Inbox"), shadow = NewFolder("Inbox");
  // Puts a folder called "Inbox" below work\2024. The search goes work, work\2024, odd and stops
  // there, before it reaches the top-level Inbox.
  SetChildren(year_.get(), {odd.get()});
  SetChildren(odd.get(), {NewFolder("marker").get()});
  ComPtr<IImap4Folder> found;
  BSTR name = SysAllocString(u"Inbox");
  EXPECT_EQ(work_->Find(top_.value, name, found.put()), S_OK);
  // Compares pointers, since both candidates have the same LocalPath and the text could not tell
  // them apart.
  EXPECT_EQ(found.get(), odd.get());
  SysFreeString(name);
}

// A host may link folders into a cycle; the search still ends.
TEST_F(FindTree, CyclesEnd) {
  SetChildren(deep_.get(), {inbox_.get(), deep_.get()});  // back to an ancestor and to itself
  // A name that matches nothing forces the search through the whole tree, cycle included; a hit
  // could end it earlier.
  EXPECT_EQ(Find(work_.get(), top_.value, "missing"), "(none)");
  EXPECT_EQ(Find(work_.get(), top_.value, "work/2024"), "work\\2024");
  BSTR name = SysAllocString(u"none");
  ComPtr<IImap4Folder> found;
  EXPECT_EQ(deep_->FindChild(name, found.put()), S_OK);
  EXPECT_FALSE(found);
  SysFreeString(name);
  SetChildren(deep_.get(), {});  // unlinks the cycle so that the folders are freed
}

TEST_F(Imap4FolderActivated, CycleThroughSubFolderListEnds) {
  ComPtr<IImap4Folder> a = NewFolder("a"), b = NewFolder("a\\b");
  a->put_SubFolderList(NewList({b.get()}).get());
  // b now lists its parent a and itself. The temporary collection lasts until the end of the
  // statement, which is enough because the folder keeps the array and not the collection.
  b->put_SubFolderList(NewList({a.get(), b.get()}).get());
  Array top({a.get()});
  EXPECT_EQ(Find(a.get(), top.value, "x"), "(none)");
  EXPECT_EQ(Find(a.get(), top.value, "A/B"), "a\\b");
  // Empties b's array and so drops the references back to a and b; without this the two would keep
  // each other alive.
  b->put_SubFolderList(nullptr);
}

// The search keeps its own stack: a very deep tree does not exhaust the
// thread's stack.
TEST(Imap4Folder, DeepChainIsSearchedWithoutRecursion) {
  std::vector<ComPtr<IImap4Folder>> chain;
  for (int i = 0; i < 3000; ++i) chain.push_back(NewFolder(("level" + std::to_string(i)).c_str()));
  // Makes each folder the single child of the one before, 3000 levels deep. The names need no
  // parent prefix, as the search compares LocalPath and not the position in the tree.
  for (size_t i = 0; i + 1 < chain.size(); ++i) SetChildren(chain[i].get(), {chain[i + 1].get()});
  Array top({chain[0].get()});
  EXPECT_EQ(Find(chain[0].get(), top.value, "level2999"), "level2999");
  EXPECT_EQ(Find(chain[0].get(), top.value, "missing"), "(none)");
  // Unlinked from the bottom up, so that no release recurses deeply.
  for (size_t i = chain.size() - 1; i-- > 0;) SetChildren(chain[i].get(), {});
}

}  // namespace
