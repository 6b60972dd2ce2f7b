// The three collections of the message classes: shared list behaviour and
// the header lookups, early-bound and by name.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "tests/message/message_fixture.h"

namespace qp::test {
namespace {

// Runs the same scripted list steps against the header, address and attachment collections,
// through their own interfaces and through IDispatch. The steps are written against Driver;
// MakeDriver picks the driver for a kind and a way of calling, and Listing turns the outcome into
// a string of item letters. The test owns one reference to each item and the driver owns the
// collection, so once the driver is gone the items' counts show whether the collection gave back
// what it took. Lookups by header name have a table of their own, since they work on keys and not
// on items.
class CollectionsTest : public MessageTest {};

// One collection class driven through its own interface or by name. Items
// are named a, b, x; the list reads back as their names in order.
struct Driver {
  // A test destroys its driver through this base, and the release of the collection happens in the
  // derived class.
  virtual ~Driver() = default;
  virtual void Add(IUnknown* item) = 0;
  virtual void Insert(LONG index, IUnknown* item) = 0;
  virtual void Remove(IUnknown* item) = 0;
  virtual void RemoveAt(LONG index) = 0;
  virtual void Clear() = 0;
  virtual LONG Count() = 0;
  virtual LONG Length() = 0;
  virtual IUnknown* Item(LONG index) = 0;     // new reference or null
  virtual IUnknown* IndexOf(LONG index) = 0;  // new reference or null
};

// Holds the calls that have the same name and signature on the three interfaces. Remove and Item
// stay abstract because they differ: Item is a method of the header list and the property get_Item
// of the other two.
template <class Coll, class Itf>
struct EarlyDriver : Driver {
  ComPtr<Coll> c;
  // The cast is unchecked. It holds because MakeItems asks for the item's own interface, and it
  // passes null through, which the rows that add null rely on.
  static Itf* As(IUnknown* p) { return static_cast<Itf*>(p); }
  void Add(IUnknown* item) override { EXPECT_EQ(c->Add(As(item)), S_OK); }
  void Insert(LONG index, IUnknown* item) override { EXPECT_EQ(c->Insert(index, As(item)), S_OK); }
  void RemoveAt(LONG index) override { EXPECT_EQ(c->RemoveAt(index), S_OK); }
  void Clear() override { EXPECT_EQ(c->Clear(), S_OK); }
  LONG Count() override {
    LONG n = -5;
    EXPECT_EQ(c->get_Count(&n), S_OK);
    return n;
  }
  LONG Length() override {
    LONG n = -5;
    EXPECT_EQ(c->get_Length(&n), S_OK);
    return n;
  }
  IUnknown* IndexOf(LONG index) override {
    // A non-null start value, so that an index outside the list passes only if the call itself
    // writes null.
    Itf* out = reinterpret_cast<Itf*>(uintptr_t{1});
    EXPECT_EQ(c->IndexOf(index, &out), S_OK);
    return out;
  }
};

struct HeaderDriver : EarlyDriver<IHeaderCollection, IHeaderItem> {
  void Remove(IUnknown*) override {}  // by key: tested on its own
  IUnknown* Item(LONG index) override {
    IHeaderItem* out = nullptr;
    EXPECT_EQ(c->Item(index, &out), S_OK);
    return out;
  }
};
struct AddressDriver : EarlyDriver<IAddressCollection, IMailAddress> {
  void Remove(IUnknown* item) override { EXPECT_EQ(c->Remove(As(item)), S_OK); }
  IUnknown* Item(LONG index) override {
    IMailAddress* out = nullptr;
    EXPECT_EQ(c->get_Item(index, &out), S_OK);
    return out;
  }
};
struct AttachmentDriver : EarlyDriver<IAttachmentCollection, IAttachment> {
  void Remove(IUnknown* item) override { EXPECT_EQ(c->Remove(As(item)), S_OK); }
  IUnknown* Item(LONG index) override {
    IAttachment* out = nullptr;
    EXPECT_EQ(c->get_Item(index, &out), S_OK);
    return out;
  }
};

struct NameDriver : Driver {
  ComPtr<IDispatch> c;
  bool headers = false;
  void Call(const char* name, std::vector<Var> args) {
    EXPECT_EQ(CallByName(c.get(), name, DISPATCH_METHOD, std::move(args)), S_OK) << name;
  }
  void Add(IUnknown* item) override { Call("Add", {Var(item)}); }
  void Insert(LONG index, IUnknown* item) override { Call("Insert", {Var(index), Var(item)}); }
  void Remove(IUnknown* item) override {
    // The header list's Remove wants a key, not an item; SharedListBehaviour skips the rows that
    // would need it.
    if (!headers) Call("Remove", {Var(item)});
  }
  void RemoveAt(LONG index) override { Call("RemoveAt", {Var(index)}); }
  void Clear() override { Call("Clear", {}); }
  LONG Number(const char* name) { return std::stol(GetTextByName(c.get(), name)); }
  LONG Count() override { return Number("Count"); }
  LONG Length() override { return Number("Length"); }
  // Both flags are passed because Item is a method on one collection and a property on the others.
  IUnknown* Get(const char* name, LONG index) {
    Var result;
    EXPECT_EQ(CallByName(c.get(), name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Var(index)}, &result), S_OK);
    if (result.v.vt != VT_DISPATCH || !result.v.pdispVal) return nullptr;
    IUnknown* out = result.v.pdispVal;
    // result gives up its reference at the end of the function, so the caller needs one of its
    // own.
    out->AddRef();
    return out;
  }
  IUnknown* Item(LONG index) override { return Get("Item", index); }
  IUnknown* IndexOf(LONG index) override { return Get("IndexOf", index); }
};

struct Kind {
  const char* name;
  CLSID collection;
  IID collectionIid;
  CLSID item;
  IID itemIid;
};

const Kind kKinds[] = {
    {"HeaderCollection", CLSID_HeaderCollection, IID_IHeaderCollection, CLSID_HeaderItem, IID_IHeaderItem},
    {"AddressCollection", CLSID_AddressCollection, IID_IAddressCollection, CLSID_MailAddress, IID_IMailAddress},
    {"AttachmentCollection", CLSID_AttachmentCollection, IID_IAttachmentCollection, CLSID_Attachment,
     IID_IAttachment},
};

// The one reference from CoCreateInstance passes to the driver's ComPtr; raw is not released here.
// The casts are unchecked and depend on the IID that was asked for. A kind that is neither headers
// nor addresses gets the attachment driver when early-bound, so a new row in kKinds needs a branch
// here as well.
std::unique_ptr<Driver> MakeDriver(const Kind& kind, bool byName) {
  IUnknown* raw = nullptr;
  EXPECT_EQ(CoCreateInstance(kind.collection, nullptr, CLSCTX_ALL, kind.collectionIid, reinterpret_cast<void**>(&raw)),
            S_OK);
  if (byName) {
    auto d = std::make_unique<NameDriver>();
    d->c = ComPtr<IDispatch>(static_cast<IDispatch*>(raw));
    d->headers = kind.collectionIid == IID_IHeaderCollection;
    return d;
  }
  if (kind.collectionIid == IID_IHeaderCollection) {
    auto d = std::make_unique<HeaderDriver>();
    d->c = ComPtr<IHeaderCollection>(static_cast<IHeaderCollection*>(raw));
    return d;
  }
  if (kind.collectionIid == IID_IAddressCollection) {
    auto d = std::make_unique<AddressDriver>();
    d->c = ComPtr<IAddressCollection>(static_cast<IAddressCollection*>(raw));
    return d;
  }
  auto d = std::make_unique<AttachmentDriver>();
  d->c = ComPtr<IAttachmentCollection>(static_cast<IAttachmentCollection*>(raw));
  return d;
}

struct ListCase {
  const char* what;
  std::function<void(Driver&, std::map<char, IUnknown*>&)> steps;
  const char* expected;
  bool removeByItem = false;  // HeaderCollection removes by key instead
};

// The body may hold commas only inside parentheses, as a bare one would start a second macro
// argument.
#define STEPS(body) [](Driver & d, std::map<char, IUnknown*> & it) { body; }
// An index or item that cannot be used is ignored with S_OK, which the drivers check. Insert and
// RemoveAt differ at the upper end: with two items, Insert at 5 appends and gives "abx", while
// RemoveAt at 2 changes nothing.
const ListCase kListCases[] = {
    {"add in order", STEPS(d.Add(it['a']); d.Add(it['b'])), "ab"},
    {"add null ignored", STEPS(d.Add(it['a']); d.Add(nullptr)), "a"},
    {"insert at 0", STEPS(d.Add(it['a']); d.Add(it['b']); d.Insert(0, it['x'])), "xab"},
    {"insert in the middle", STEPS(d.Add(it['a']); d.Add(it['b']); d.Insert(1, it['x'])), "axb"},
    {"insert past the end appends", STEPS(d.Add(it['a']); d.Add(it['b']); d.Insert(5, it['x'])), "abx"},
    {"insert at -1 ignored", STEPS(d.Add(it['a']); d.Add(it['b']); d.Insert(-1, it['x'])), "ab"},
    {"insert null ignored", STEPS(d.Add(it['a']); d.Insert(0, nullptr)), "a"},
    {"remove at 0", STEPS(d.Add(it['a']); d.Add(it['b']); d.RemoveAt(0)), "b"},
    {"remove at count ignored", STEPS(d.Add(it['a']); d.Add(it['b']); d.RemoveAt(2)), "ab"},
    {"remove at -1 ignored", STEPS(d.Add(it['a']); d.RemoveAt(-1)), "a"},
    {"clear", STEPS(d.Add(it['a']); d.Add(it['b']); d.Clear()), ""},
    {"remove the first of two places", STEPS(d.Add(it['a']); d.Add(it['b']); d.Add(it['a']); d.Remove(it['a'])),
     "ba", true},
    {"remove of a stranger", STEPS(d.Add(it['a']); d.Remove(it['x'])), "a", true},
};

// Turns the list into letters by comparing each item's address with the test's own; '?' marks an
// item the test did not make. On the way it checks that Count and Length agree, and that -1 and
// the count itself, the two nearest indexes outside, yield null. For an empty list that second
// index is 0.
std::string Listing(Driver& d, const std::map<char, IUnknown*>& items) {
  std::string out;
  const LONG n = d.Count();
  EXPECT_EQ(d.Length(), n);
  for (LONG i = 0; i < n; ++i) {
    IUnknown* got = d.Item(i);
    IUnknown* same = d.IndexOf(i);
    EXPECT_EQ(got, same) << "Item and IndexOf agree";
    char name = '?';
    for (const auto& [key, p] : items) {
      if (static_cast<void*>(p) == static_cast<void*>(got)) name = key;
    }
    out += name;
    // Item and IndexOf each handed out a reference; keeping one would spoil the count that the
    // test checks last.
    if (got) got->Release();
    if (same) same->Release();
  }
  for (LONG outside : {-1L, static_cast<long>(n)}) {
    EXPECT_EQ(d.Item(outside), nullptr) << outside;
    EXPECT_EQ(d.IndexOf(outside), nullptr) << outside;
  }
  return out;
}

// Pointers of a class's dual interface, comparable with what the list hands out.
std::map<char, IUnknown*> MakeItems(const Kind& kind) {
  std::map<char, IUnknown*> items;
  for (char key : {'a', 'b', 'x'}) {
    IUnknown* p = nullptr;
    EXPECT_EQ(CoCreateInstance(kind.item, nullptr, CLSCTX_ALL, kind.itemIid, reinterpret_cast<void**>(&p)), S_OK);
    items[key] = p;
  }
  return items;
}

// Release returns the count after it has undone the AddRef, which is the count before the call.
ULONG References(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

TEST_F(CollectionsTest, SharedListBehaviour) {
  for (const Kind& kind : kKinds) {
    for (bool byName : {false, true}) {
      for (const ListCase& c : kListCases) {
        if (c.removeByItem && kind.collectionIid == IID_IHeaderCollection) continue;
        std::map<char, IUnknown*> items = MakeItems(kind);
        {
          // The driver lives in this block, so the collection and its references are gone before
          // the items are counted.
          std::unique_ptr<Driver> d = MakeDriver(kind, byName);
          c.steps(*d, items);
          EXPECT_EQ(Listing(*d, items), c.expected) << kind.name << ": " << c.what << (byName ? " (by name)" : "");
        }
        // The collection is gone: each item is back to the one reference of the test.
        for (auto& [key, p] : items) {
          EXPECT_EQ(References(p), 1u) << kind.name << ": " << c.what << " item " << key;
          p->Release();
        }
      }
    }
  }
}

TEST_F(CollectionsTest, ClearReleasesEveryPlaceAndTheLastReferenceDestroysTheItem) {
  for (const Kind& kind : kKinds) {
    std::map<char, IUnknown*> items = MakeItems(kind);
    std::unique_ptr<Driver> d = MakeDriver(kind, false);
    d->Add(items['a']);
    d->Add(items['a']);
    d->Add(items['b']);
    // Two places in the list and the test's own pointer make 3.
    EXPECT_EQ(References(items['a']), 3u) << kind.name;
    d->Clear();
    EXPECT_EQ(d->Count(), 0) << kind.name;
    EXPECT_EQ(References(items['a']), 1u) << kind.name;
    EXPECT_EQ(References(items['b']), 1u) << kind.name;
    for (auto& [key, p] : items) p->Release();
  }
  // Only a collection holds the item: the module is in use until the
  // collection goes, and free afterwards.
  EXPECT_EQ(module_.DllCanUnloadNow(), S_OK);
  auto list = New<IAddressCollection>(CLSID_AddressCollection, IID_IAddressCollection);
  {
    // address goes out of scope at the end of the block, which leaves the list as the item's one
    // owner.
    auto address = New<IMailAddress>(CLSID_MailAddress, IID_IMailAddress);
    list->Add(address.get());
  }
  EXPECT_EQ(module_.DllCanUnloadNow(), S_FALSE);
  list.Reset();
  EXPECT_EQ(module_.DllCanUnloadNow(), S_OK);
}

// The header lookups: names compare without regard to case, first match.
struct LookupCase {
  const char* what;
  const char* names;  // the items' names, "|"-separated; "~" stands for an empty name
  const char* key;    // "(null)" for a null BSTR
  LONG searchKey;
  const char* valueOfKey;     // "(untouched)" when the out value stays as it was
  const char* afterRemove;    // names left after Remove(key)
};

// The value of item i is "v" and i, so it tells which of two equal names was found: Received at 0
// and 2 gives "v0", and Remove takes that one alone, leaving "X|Received". Case folding stops at
// ASCII, so the bytes C3 89 and C3 A9 (É and é) differ. A null key and an empty key are not the
// same: the empty one finds an empty name.
const LookupCase kLookups[] = {
    {"lower-case key, mixed-case name", "Subject|Content-Type", "content-type", 1, "v1", "Subject"},
    {"first of two Received", "Received|X|Received", "Received", 0, "v0", "X|Received"},
    {"missing name", "Subject", "From", -1, "(untouched)", "Subject"},
    {"null key never matches", "~|Subject", "(null)", -1, "(untouched)", "~|Subject"},
    {"empty key finds the empty name", "Subject|~", "", 1, "v1", "Subject"},
    {"letters only fold A to Z", "X-\xc3\x89t\xc3\xa9", "x-\xc3\xa9t\xc3\xa9", -1, "(untouched)", "X-\xc3\x89t\xc3\xa9"},
    {"empty collection", "", "Subject", -1, "(untouched)", ""},
};

// Empty text means no items, not one empty name; that is why an empty name has to be written as
// "~".
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1) {
    out.push_back(text.substr(start, bar - start));
  }
  out.push_back(text.substr(start));
  return out;
}

// The reverse of Split, so the list can be compared with a row's afterRemove as it stands.
std::string Names(IHeaderCollection* headers) {
  LONG n = 0;
  headers->get_Count(&n);
  std::string out;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IHeaderItem> item;
    headers->Item(i, item.put());
    BSTR name = nullptr;
    item->get_HeaderKey(&name);
    std::string text = Take(name);
    out += (i ? "|" : "") + (text.empty() ? std::string("~") : text);
  }
  return out;
}

TEST_F(CollectionsTest, HeaderLookupsEarlyBoundAndByName) {
  for (bool byName : {false, true}) {
    for (const LookupCase& c : kLookups) {
      auto headers = New<IHeaderCollection>(CLSID_HeaderCollection, IID_IHeaderCollection);
      const std::vector<std::string> names = Split(c.names);
      for (size_t i = 0; i < names.size(); ++i) {
        auto item = New<IHeaderItem>(CLSID_HeaderItem, IID_IHeaderItem);
        item->put_HeaderKey(Bstr(names[i] == "~" ? "" : names[i].c_str()));
        item->put_HeaderValue(Bstr(("v" + std::to_string(i)).c_str()));
        headers->Add(item.get());
      }
      const char* key = std::string(c.key) == "(null)" ? nullptr : c.key;
      const std::string what = std::string(c.what) + (byName ? " (by name)" : "");
      if (byName) {
        EXPECT_EQ(GetTextByName(headers.get(), "SearchKey", {Var(key)}), std::to_string(c.searchKey)) << what;
        const std::string value = GetTextByName(headers.get(), "GetValueOfKey", {Var(key)});
        // By name the result stays a null string.
        EXPECT_EQ(value, std::string(c.valueOfKey) == "(untouched)" ? "" : c.valueOfKey) << what;
        EXPECT_EQ(CallByName(headers.get(), "Remove", DISPATCH_METHOD, {Var(key)}), S_OK) << what;
      } else {
        LONG index = 77;
        EXPECT_EQ(headers->SearchKey(Bstr(key), &index), S_OK);
        EXPECT_EQ(index, c.searchKey) << what;
        // A marker string shows whether the call wrote to value. If it did, nothing else frees the
        // marker, so that happens here; if not, value still is the marker and passes to Take.
        BSTR before = SysAllocString(u"(untouched)");
        BSTR value = before;
        EXPECT_EQ(headers->GetValueOfKey(Bstr(key), &value), S_OK);
        if (value != before) SysFreeString(before);
        EXPECT_EQ(Take(value), c.valueOfKey) << what;
        EXPECT_EQ(headers->Remove(Bstr(key)), S_OK);
      }
      EXPECT_EQ(Names(headers.get()), c.afterRemove) << what;
    }
  }
}

}  // namespace
}  // namespace qp::test
