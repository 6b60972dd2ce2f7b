// Category and CategoryCollection early-bound: names never null, one item
// per name whatever its letter case, empty names not taken.
#include <gtest/gtest.h>

#include <string>

#include "QuillpostObj.h"
#include "client/category.h"
#include "client/category_collection.h"
#include "frame/com_ptr.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::U16;
using qp::test::U8;

// Sets the name even when it is null, so that put_Name itself meets the null. The BSTR is freed
// right after the call, so the category must keep a copy. The returned pointer holds the only
// reference.
ComPtr<ICategory> NewCategory(const char* name) {
  ComPtr<ICategory> category;
  EXPECT_EQ(qp::frame::CreateObject<CCategory>(nullptr, IID_ICategory, category.put_void()), S_OK);
  BSTR text = name ? SysAllocString(U16(name).c_str()) : nullptr;
  category->put_Name(text);
  SysFreeString(text);
  return category;
}

std::string NameOf(ICategory* category) {
  BSTR name = nullptr;
  EXPECT_EQ(category->get_Name(&name), S_OK);
  // Keeps a null name apart from an empty one, which would otherwise both read as "".
  std::string out = name ? U8(name) : "(null)";
  SysFreeString(name);
  return out;
}

// The names in order, out-of-range reads included (they must give null).
std::string Names(ICategoryCollection* list) {
  LONG length = 0;
  list->get_Length(&length);
  std::string out = std::to_string(length) + ":";
  // Starts at -1 and runs through length; an object wrongly returned at either end would also add
  // its name and spoil the comparison, as in "1:Red,Red,".
  for (LONG i = -1; i <= length; ++i) {
    ComPtr<ICategory> item;
    EXPECT_EQ(list->Item(i, item.put()), S_OK);
    if (item) out += NameOf(item.get()) + ",";
  }
  return out;
}

bool Exists(ICategoryCollection* list, const char* name) {
  BSTR text = name ? SysAllocString(U16(name).c_str()) : nullptr;
  // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that never writes its result
  // is caught.
  VARIANT_BOOL found = 7;
  EXPECT_EQ(list->Exists(text, &found), S_OK);
  SysFreeString(text);
  EXPECT_TRUE(found == VARIANT_TRUE || found == VARIANT_FALSE);
  return found == VARIANT_TRUE;
}

TEST(Category, NameIsNeverNull) {
  EXPECT_EQ(NameOf(NewCategory("Red").get()), "Red");
  EXPECT_EQ(NameOf(NewCategory(nullptr).get()), "");
  ComPtr<ICategory> fresh;
  ASSERT_EQ(qp::frame::CreateObject<CCategory>(nullptr, IID_ICategory, fresh.put_void()), S_OK);
  EXPECT_EQ(NameOf(fresh.get()), "");
  void* none = nullptr;
  // The category does not offer rich error information, so callers get plain status codes from it.
  EXPECT_EQ(fresh->QueryInterface(IID_ISupportErrorInfo, &none), E_NOINTERFACE);
}

TEST(CategoryCollection, AddTakesEachNameOnce) {
  ComPtr<ICategoryCollection> list;
  ASSERT_EQ(qp::frame::CreateObject<CCategoryCollection>(nullptr, IID_ICategoryCollection, list.put_void()), S_OK);
  ComPtr<ICategory> red = NewCategory("Red");
  struct Step {
    ComPtr<ICategory> item;
    const char* expected;
  };
  // The steps build on one another: each expected text is the whole list after that step, so their
  // order matters.
  const Step kSteps[] = {
      {red, "1:Red,"},
      {NewCategory("RED"), "1:Red,"},      // the same name in other letters
      {red, "1:Red,"},                     // the same object again
      {NewCategory(""), "1:Red,"},         // an empty name
      {NewCategory(nullptr), "1:Red,"},
      {ComPtr<ICategory>(), "1:Red,"},     // no object
      {NewCategory("Blue category"), "2:Red,Blue category,"},
      {NewCategory("Gr\xC3\xBCn"), "3:Red,Blue category,Gr\xC3\xBCn,"},
      {NewCategory("GR\xC3\x9CN"), "4:Red,Blue category,Gr\xC3\xBCn,GR\xC3\x9CN,"},  // only ASCII letters fold
  };
  for (const Step& step : kSteps) {
    // Add returns S_OK even when it takes nothing, so only the list shows whether the item went
    // in.
    EXPECT_EQ(list->Add(step.item.get()), S_OK);
    EXPECT_EQ(Names(list.get()), step.expected);
  }
  EXPECT_TRUE(Exists(list.get(), "red"));
  EXPECT_TRUE(Exists(list.get(), "BLUE CATEGORY"));
  // A whole name must match; "Blue" is only the start of "Blue category".
  EXPECT_FALSE(Exists(list.get(), "Blue"));
  EXPECT_FALSE(Exists(list.get(), ""));
  EXPECT_FALSE(Exists(list.get(), nullptr));
}

TEST(CategoryCollection, RemoveAtAndClear) {
  ComPtr<ICategoryCollection> list;
  ASSERT_EQ(qp::frame::CreateObject<CCategoryCollection>(nullptr, IID_ICategoryCollection, list.put_void()), S_OK);
  ComPtr<ICategory> a = NewCategory("a");
  list->Add(a.get());
  // The temporary pointer lets go at the end of the statement, which leaves the collection as the
  // only holder.
  list->Add(NewCategory("b").get());
  list->Add(NewCategory("c").get());
  // Indexes just outside the list, -1 and 3 for three items, are ignored and still return S_OK.
  EXPECT_EQ(list->RemoveAt(-1), S_OK);
  EXPECT_EQ(list->RemoveAt(3), S_OK);
  EXPECT_EQ(Names(list.get()), "3:a,b,c,");
  EXPECT_EQ(list->RemoveAt(1), S_OK);
  // The later item moves down to fill the gap, so c is now at index 1.
  EXPECT_EQ(Names(list.get()), "2:a,c,");
  EXPECT_FALSE(Exists(list.get(), "b"));
  EXPECT_EQ(list->Clear(), S_OK);
  EXPECT_EQ(Names(list.get()), "0:");
  // detach hands over the reference without releasing it, so this Release returns what is left.
  // Zero proves that Clear gave up the collection's own reference.
  EXPECT_EQ(a.detach()->Release(), 0u);
  // A cleared collection takes the names again.
  list->Add(NewCategory("a").get());
  EXPECT_EQ(Names(list.get()), "1:a,");
}

}  // namespace
