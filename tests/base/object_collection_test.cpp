#include "base/object_collection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A reference-counted object that counts its references and reports its
// destruction.
class Counted final : public IUnknown {
 public:
  Counted(char name, bool* destroyed = nullptr) : name_(name), destroyed_(destroyed) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!(riid == IID_IUnknown)) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      if (destroyed_) *destroyed_ = true;
      delete this;
    }
    return left;
  }
  ULONG refs() const { return refs_; }
  char name() const { return name_; }

 private:
  ~Counted() = default;
  ULONG refs_ = 1;
  char name_;
  bool* destroyed_;
};

std::string Names(const CObjectCollection& list) {
  std::string names;
  for (LONG i = 0; i < list.GetCount(); ++i) names += static_cast<Counted*>(list.At(i))->name();
  return names;
}

struct ObjectCollectionList : testing::Test {
  Counted* a = new Counted('a');
  Counted* b = new Counted('b');
  Counted* x = new Counted('x');
  CObjectCollection list;
  void SetUp() override {
    list.Add(a);
    list.Add(b);
  }
  void TearDown() override {
    list.Clear();
    for (Counted* p : {a, b, x}) {
      EXPECT_EQ(p->refs(), 1u) << p->name();
      p->Release();
    }
  }
};

TEST_F(ObjectCollectionList, InsertRemoveAndTheirEdges) {
  const struct {
    const char* name;
    std::function<void(CObjectCollection&, Counted*, Counted*)> op;
    std::string result;
    ULONG xRefs;
  } cases[] = {
      {"Insert(0, x)", [](auto& l, Counted* x, Counted*) { l.Insert(0, x); }, "xab", 2},
      {"Insert(1, x)", [](auto& l, Counted* x, Counted*) { l.Insert(1, x); }, "axb", 2},
      {"Insert(2, x) appends", [](auto& l, Counted* x, Counted*) { l.Insert(2, x); }, "abx", 2},
      {"Insert(5, x) appends", [](auto& l, Counted* x, Counted*) { l.Insert(5, x); }, "abx", 2},
      {"Insert(-1, x) ignored", [](auto& l, Counted* x, Counted*) { l.Insert(-1, x); }, "ab", 1},
      {"Insert(0, null) ignored", [](auto& l, Counted*, Counted*) { l.Insert(0, nullptr); }, "ab", 1},
      {"Add(null) ignored", [](auto& l, Counted*, Counted*) { l.Add(nullptr); }, "ab", 1},
      {"Add(x) twice", [](auto& l, Counted* x, Counted*) { l.Add(x); l.Add(x); }, "abxx", 3},
      {"Remove(x) of two places removes the first",
       [](auto& l, Counted* x, Counted*) { l.Insert(0, x); l.Add(x); l.Remove(x); }, "abx", 2},
      {"Remove of an absent item", [](auto& l, Counted* x, Counted*) { l.Remove(x); }, "ab", 1},
      {"Remove(null)", [](auto& l, Counted*, Counted*) { l.Remove(nullptr); }, "ab", 1},
      {"Remove(a)", [](auto& l, Counted*, Counted* a) { l.Remove(a); }, "b", 1},
      {"RemoveAt(0)", [](auto& l, Counted*, Counted*) { l.RemoveAt(0); }, "b", 1},
      {"RemoveAt(Count) ignored", [](auto& l, Counted*, Counted*) { l.RemoveAt(2); }, "ab", 1},
      {"RemoveAt(-1) ignored", [](auto& l, Counted*, Counted*) { l.RemoveAt(-1); }, "ab", 1},
  };
  for (const auto& c : cases) {
    list.Clear();
    list.Add(a);
    list.Add(b);
    c.op(list, x, a);
    EXPECT_EQ(Names(list), c.result) << c.name;
    EXPECT_EQ(x->refs(), c.xRefs) << c.name;
    const ULONG aPlaces = c.result.find('a') == std::string::npos ? 0 : 1;
    EXPECT_EQ(a->refs(), 1 + aPlaces) << c.name;
  }
}

TEST_F(ObjectCollectionList, ItemGivesANewReferenceOrNull) {
  for (LONG index : {-1, 2}) {
    IUnknown* item = a;
    EXPECT_EQ(list.Item(index, &item), S_OK);
    EXPECT_EQ(item, nullptr) << index;
  }
  Counted* item = nullptr;
  ASSERT_EQ(list.Item(1, &item), S_OK);
  EXPECT_EQ(item, b);
  EXPECT_EQ(b->refs(), 3u);
  item->Release();
  LONG count = -1;
  EXPECT_EQ(list.Count(&count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(list.Count(nullptr), E_POINTER);
  EXPECT_EQ(list.Item<IUnknown>(0, nullptr), E_POINTER);
}

TEST_F(ObjectCollectionList, ClearReleasesEveryPlaceOnce) {
  list.Add(a);
  list.Insert(1, x);
  list.Add(x);
  EXPECT_EQ(Names(list), "axbax");
  EXPECT_EQ(a->refs(), 3u);
  EXPECT_EQ(x->refs(), 3u);
  EXPECT_EQ(list.Clear(), S_OK);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(a->refs(), 1u);
  EXPECT_EQ(b->refs(), 1u);
  EXPECT_EQ(x->refs(), 1u);
  list.Add(b);  // usable again after Clear
  EXPECT_EQ(Names(list), "b");
}

TEST(ObjectCollection, ManyItemsKeepTheirOrder) {
  CObjectCollection list;
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    auto* item = new Counted(static_cast<char>('!' + i % 90));
    list.Insert(i % 2 ? 0 : list.GetCount(), item);
    expected.insert(i % 2 ? 0 : expected.size(), 1, item->name());
    item->Release();
  }
  EXPECT_EQ(Names(list), expected);
}

TEST(ObjectCollection, DestroyingTheListReleasesItsItems) {
  bool destroyed = false;
  auto* item = new Counted('z', &destroyed);
  {
    CObjectCollection list;
    list.Add(item);
    item->Release();
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
}

}  // namespace
