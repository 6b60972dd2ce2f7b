// Every class of the object map, plain and aggregated, with its error-info
// support as the class table marks it. Walks the map, so each class added
// later is covered here.
#include <gtest/gtest.h>

#include <atomic>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"
#include "frame/module.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::frame::Module;

// An aggregating object: owns the inner object and sends every other
// interface to it, as a host's aggregate does.
class Outer final : public IUnknown {
 public:
  // Only the identity query is answered here. Any other interface comes from the inner object, and
  // E_NOINTERFACE is the answer while none is set.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Nothing is deleted at zero, because the test keeps this object on its stack and only reads the
  // count.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }

  // Starts at 1 for the test's own hold, so later values show exactly what the inner object's
  // interfaces added.
  std::atomic<ULONG> refs{1};
  // A raw pointer: the test that fills it must release it and set it back to null before the
  // object goes out of scope.
  IUnknown* inner = nullptr;
};

std::string NameOf(const qp::frame::ObjectMapEntry& entry) { return qp::test::U8(entry.info->name); }

ComPtr<IClassFactory> FactoryOf(const qp::frame::ObjectMapEntry& entry) {
  ComPtr<IClassFactory> factory;
  // EXPECT, since the ASSERT macros need a function returning void. Callers therefore check the
  // returned factory before using it.
  EXPECT_EQ(Module().DllGetClassObject(*entry.info->clsid, IID_IClassFactory, factory.put_void()), S_OK);
  return factory;
}

TEST(ObjectMap, EveryEntryIsAClassOfTheTable) {
  ASSERT_FALSE(Module().InitFailed());
  // Without this an empty map would let the loop below pass with nothing checked.
  ASSERT_FALSE(Module().ObjectMap().empty());
  for (const auto& entry : Module().ObjectMap()) {
    // Compares addresses: the entry must point at the very row that the lookup by CLSID returns,
    // not at an equal copy.
    EXPECT_EQ(qp::gen::FindClass(*entry.info->clsid), entry.info) << NameOf(entry);
    EXPECT_EQ(entry.scriptId, entry.info->scriptId) << NameOf(entry);
    EXPECT_NE(qp::gen::RegistryScript(entry.scriptId), nullptr) << NameOf(entry);
  }
}

TEST(ObjectMap, EveryClassCreatesPlainWithOneIdentity) {
  // Compared again after the loop, when the smart pointers of each pass have gone out of scope. A
  // leaked object or factory would leave the count higher.
  const LONG locks = Module().LockCount();
  for (const auto& entry : Module().ObjectMap()) {
    SCOPED_TRACE(NameOf(entry));
    ComPtr<IClassFactory> factory = FactoryOf(entry);
    ASSERT_TRUE(factory);
    ComPtr<IDispatch> dual;
    // The class's own interface is received as IDispatch, so each interface in the table has to
    // derive from IDispatch.
    ASSERT_EQ(factory->CreateInstance(nullptr, *entry.info->iid, dual.put_void()), S_OK);
    ComPtr<IUnknown> viaDispatch, viaDual;
    ASSERT_EQ(dual->QueryInterface(IID_IUnknown, viaDual.put_void()), S_OK);
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(dual->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, viaDispatch.put_void()), S_OK);
    // COM identity: asking for IUnknown through any interface of one object must give the same
    // pointer.
    EXPECT_EQ(viaDual.get(), viaDispatch.get());
    // Starts non-null, so the null check below proves that the failed query cleared it.
    void* none = &none;
    EXPECT_EQ(dual->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(dual->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    UINT count = 0;
    EXPECT_EQ(dual->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
  }
  EXPECT_EQ(Module().LockCount(), locks);
}

TEST(ObjectMap, EveryClassAggregates) {
  const LONG locks = Module().LockCount();
  for (const auto& entry : Module().ObjectMap()) {
    SCOPED_TRACE(NameOf(entry));
    ComPtr<IClassFactory> factory = FactoryOf(entry);
    ASSERT_TRUE(factory);
    Outer outer;
    // Starts non-null to show that refusal clears the pointer. An aggregated object may be created
    // only through IUnknown, so both the class's own interface and IDispatch are refused.
    void* refused = &refused;
    EXPECT_EQ(factory->CreateInstance(&outer, *entry.info->iid, &refused), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IDispatch, &refused), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);

    // Taken while the factory is alive, so the difference measured below is due to the aggregate
    // alone.
    const LONG beforeAggregate = Module().LockCount();
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    EXPECT_EQ(outer.refs, 1u) << "the inner object does not count the outer one";
    EXPECT_NE(outer.inner, static_cast<IUnknown*>(&outer));

    // Interfaces of the inner object count and query on the outer object.
    IDispatch* dual = nullptr;
    // The outer count runs 1, 2 with dual, 3 with identity, 2 after identity's release, 3 after
    // the extra AddRef, and 1 after the two releases of dual.
    ASSERT_EQ(outer.inner->QueryInterface(*entry.info->iid, reinterpret_cast<void**>(&dual)), S_OK);
    EXPECT_EQ(outer.refs, 2u);
    IUnknown* identity = nullptr;
    ASSERT_EQ(dual->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.refs, 3u);
    identity->Release();
    dual->AddRef();
    EXPECT_EQ(outer.refs, 3u);
    dual->Release();
    dual->Release();
    EXPECT_EQ(outer.refs, 1u);

    // The inner IUnknown answers for itself.
    IUnknown* innerAgain = nullptr;
    // This query goes to the inner object directly, so it returns the inner pointer and its
    // reference is not counted on the outer object.
    ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&innerAgain)), S_OK);
    EXPECT_EQ(innerAgain, outer.inner);
    innerAgain->Release();
    EXPECT_EQ(Module().LockCount(), beforeAggregate + 1) << "one lock for the live aggregate";
    // Zero means that no reference to the inner object was left over. The pointer is then cleared
    // because it no longer refers to a live object.
    EXPECT_EQ(outer.inner->Release(), 0u);
    outer.inner = nullptr;
  }
  EXPECT_EQ(Module().LockCount(), locks);
}

TEST(ObjectMap, ErrorInfoSupportIsWhatTheClassTableSays) {
  for (const auto& entry : Module().ObjectMap()) {
    SCOPED_TRACE(NameOf(entry));
    ComPtr<IClassFactory> factory = FactoryOf(entry);
    ASSERT_TRUE(factory);
    ComPtr<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.put_void()), S_OK);
    ComPtr<ISupportErrorInfo> support;
    // The result is kept rather than asserted, as a missing interface is the right answer for
    // classes not marked in the table.
    HRESULT hr = object->QueryInterface(IID_ISupportErrorInfo, support.put_void());
    if (!entry.info->errorInfo) {
      EXPECT_EQ(hr, E_NOINTERFACE);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(*entry.info->iid), S_OK);
    // S_FALSE is expected even though the object does implement IDispatch: only the class's own
    // interface reports rich errors.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
  }
}

// Names the class outright instead of reading the table's mark, so clearing that mark for
// MailServer fails here while the walk above would simply follow it.
TEST(ObjectMap, MailServerSupportsErrorInfoForItsOwnInterfaceOnly) {
  ComPtr<ISupportErrorInfo> support;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(Module().DllGetClassObject(CLSID_MailServer, IID_IClassFactory, factory.put_void()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISupportErrorInfo, support.put_void()), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IMailServer), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

}  // namespace
