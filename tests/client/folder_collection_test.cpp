// FolderCollection early-bound, and the conversion of a folder array into a
// collection that SubFolderList and the client's folder lists use.
#include <gtest/gtest.h>

#include <string>

#include "QuillpostObj.h"
#include "client/folder_collection.h"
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

// The folder is created straight from its class, so tests that need no registry can use it.
ComPtr<IImap4Folder> NewFolder(const char16_t* name) {
  ComPtr<IImap4Folder> folder;
  EXPECT_EQ(qp::frame::CreateObject<CImap4Folder>(nullptr, IID_IImap4Folder, folder.put_void()), S_OK);
  BSTR text = SysAllocString(name);
  folder->put_Name(text);
  SysFreeString(text);
  return folder;
}

// Gives the count and the joined names, such as "4:caba"; a "!" before the colon means that Count
// and Length disagree. The loop runs from -1 through count, one step outside each end, where both
// getters must succeed with a null item.
std::string Names(IFolderCollection* list) {
  LONG count = 0, length = -1;
  list->get_Count(&count);
  list->get_Length(&length);
  std::string out = std::to_string(count) + (count == length ? ":" : "!:");
  for (LONG i = -1; i <= count; ++i) {
    ComPtr<IImap4Folder> item, viaIndexOf;
    EXPECT_EQ(list->get_Item(i, item.put()), S_OK);
    EXPECT_EQ(list->IndexOf(i, viaIndexOf.put()), S_OK);
    // Both getters must hand out the same object, so the pointers are compared and not the names.
    if (item.get() != viaIndexOf.get()) return "Item and IndexOf differ";
    if (!item) continue;
    BSTR name = nullptr;
    item->get_Name(&name);
    out += U8(name);
    SysFreeString(name);
  }
  return out;
}

TEST(FolderCollection, OrderedListOfFolders) {
  ComPtr<IFolderCollection> list;
  ASSERT_EQ(qp::frame::CreateObject<CFolderCollection>(nullptr, IID_IFolderCollection, list.put_void()), S_OK);
  ComPtr<IImap4Folder> a = NewFolder(u"a"), b = NewFolder(u"b"), c = NewFolder(u"c");
  EXPECT_EQ(Names(list.get()), "0:");
  // The null Add leaves no entry, so the list is "ab" before the inserts. Insert at 0 gives "cab",
  // -1 is ignored, and 7, past the end, appends to give "caba".
  list->Add(a.get());
  list->Add(nullptr);
  list->Add(b.get());
  list->Insert(0, c.get());
  list->Insert(-1, c.get());
  list->Insert(7, a.get());
  EXPECT_EQ(Names(list.get()), "4:caba");
  // Only the first match goes: "caba" becomes "cba", with the second a still in place.
  list->Remove(a.get());
  EXPECT_EQ(Names(list.get()), "3:cba");
  // An index of -1 removes nothing, so only the c at 0 leaves.
  list->RemoveAt(-1);
  list->RemoveAt(0);
  EXPECT_EQ(Names(list.get()), "2:ba");
  list->Clear();
  EXPECT_EQ(Names(list.get()), "0:");
  // detach gives up the pointer without releasing it, so this Release drops the test's own
  // reference. A result of 0 proves that the list kept none after Remove and Clear.
  EXPECT_EQ(a.detach()->Release(), 0u);
}

TEST(FolderCollection, MadeFromAnArrayOfFolders) {
  qp::test::LoadedModule module;
  ASSERT_TRUE(module.ok());
  ASSERT_EQ(module.DllRegisterServer(), S_OK);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  {
    // The block closes before CoUninitialize, so these pointers are released while COM is still
    // initialised.
    ComPtr<IImap4Folder> a = NewFolder(u"a"), b = NewFolder(u"b");
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 4);
    auto* e = static_cast<VARIANT*>(array->pvData);
    e[0].vt = VT_DISPATCH;
    // Each element needs a reference of its own, because VariantClear on the array releases every
    // object in it while a and b still hold theirs.
    e[0].pdispVal = ComPtr<IImap4Folder>::Share(b.get()).detach();
    e[1].vt = VT_I4;  // not a folder: left out
    e[2].vt = VT_UNKNOWN;
    e[2].punkVal = ComPtr<IImap4Folder>::Share(a.get()).detach();
    // A folder given as VT_UNKNOWN counts as well as one given as VT_DISPATCH, while the null
    // object at index 3 is skipped. The order of the array is kept, hence "2:ba".
    e[3].vt = VT_DISPATCH;
    e[3].pdispVal = nullptr;
    VARIANT folders;
    folders.vt = VT_ARRAY | VT_VARIANT;
    folders.parray = array;
    ComPtr<IFolderCollection> list;
    ASSERT_EQ(FolderCollectionFromArray(folders, list.put()), S_OK);
    EXPECT_EQ(Names(list.get()), "2:ba");
    VariantClear(&folders);
    // Not an array: an empty collection.
    VARIANT none;
    VariantInit(&none);
    // A value of the wrong type is no failure: the caller still gets a usable collection.
    ASSERT_EQ(FolderCollectionFromArray(none, list.put()), S_OK);
    EXPECT_EQ(Names(list.get()), "0:");
  }
  CoUninitialize();
}

}  // namespace
