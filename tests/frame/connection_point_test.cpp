// Connection points through a container made for the test, as the two
// classes with events will use them.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "frame/com_object.h"
#include "frame/com_ptr.h"
#include "frame/connection_point.h"

namespace {

using qp::frame::ComPtr;
using qp::frame::Module;

// Checks that a connection point keeps its sinks, gives each a cookie and shares its lifetime with
// its container. NewContainer and PointOf fetch the container and its one point, and Connections
// reads the sinks back through the enumerator. Sink and the outer object live on the stack and
// only count references, so the tests can read exact counts to see who holds what. In the lifetime
// tests the order of releases matters, because a held point keeps its container and an enumerator
// keeps the sinks it has copied.
QP_DEFINE_IID(IID_ITestEvents, 0x5D0A2C7E, 0x11B4, 0x4F6C, 0x9A, 0x21, 0x3E, 0x44, 0x10, 0x2B, 0x77, 0x01);
QP_DEFINE_IID(IID_IOtherEvents, 0x5D0A2C7E, 0x11B4, 0x4F6C, 0x9A, 0x21, 0x3E, 0x44, 0x10, 0x2B, 0x77, 0x02);

class CTestContainer : public qp::frame::ComObjectRoot,
                       public qp::frame::ConnectionPointContainerImpl<&IID_ITestEvents> {
 public:
  // IUnknown gets the same pointer each time, as COM compares identity by it; other ids go to the
  // base's own lookup.
  void* GetInterface(REFIID riid) {
    if (riid == IID_IUnknown) return static_cast<IConnectionPointContainer*>(this);
    return ContainerInterface(riid);
  }
};

// A sink that answers for the event interface only when asked to.
class Sink final : public IUnknown {
 public:
  explicit Sink(bool listens) : listens_(listens) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // A sink that does not listen still answers for IUnknown, so a refused Advise can only come
    // from the missing event interface.
    if (riid == IID_IUnknown || (listens_ && riid == IID_ITestEvents)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // Starts at one for the test's own reference, so a count of two means one holder elsewhere.
  std::atomic<ULONG> refs{1};

 private:
  bool listens_;
};

ComPtr<IConnectionPointContainer> NewContainer() {
  ComPtr<IConnectionPointContainer> container;
  EXPECT_EQ(qp::frame::CreateObject<CTestContainer>(nullptr, IID_IConnectionPointContainer,
                                                    container.put_void()),
            S_OK);
  return container;
}

ComPtr<IConnectionPoint> PointOf(IConnectionPointContainer* container) {
  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(IID_ITestEvents, point.put()), S_OK);
  return point;
}

std::vector<CONNECTDATA> Connections(IConnectionPoint* point) {
  ComPtr<IEnumConnections> e;
  EXPECT_EQ(point->EnumConnections(e.put()), S_OK);
  std::vector<CONNECTDATA> all;
  CONNECTDATA item;
  ULONG fetched = 0;
  while (e->Next(1, &item, &fetched) == S_OK) {
    all.push_back(item);
    // Next hands over a reference in pUnk. Releasing it here keeps the sink counts undisturbed, so
    // the returned pointers are good only while something else holds the sinks.
    item.pUnk->Release();
  }
  return all;
}

TEST(ConnectionPoints, AdviseAndUnadviseKeepTheSinks) {
  ComPtr<IConnectionPointContainer> container = NewContainer();
  ComPtr<IConnectionPoint> point = PointOf(container.get());
  Sink a(true), b(true);
  DWORD ca = 0, cb = 0;
  ASSERT_EQ(point->Advise(&a, &ca), S_OK);
  ASSERT_EQ(point->Advise(&b, &cb), S_OK);
  // Zero must not be given out as a cookie; Unadvise(0) below has to find no connection.
  EXPECT_NE(ca, 0u);
  EXPECT_NE(ca, cb);
  EXPECT_EQ(a.refs, 2u) << "the point holds the sink";

  std::vector<CONNECTDATA> both = Connections(point.get());
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].pUnk, &a);
  EXPECT_EQ(both[0].dwCookie, ca);
  EXPECT_EQ(both[1].dwCookie, cb);

  EXPECT_EQ(point->Unadvise(ca), S_OK);
  EXPECT_EQ(a.refs, 1u);
  EXPECT_EQ(point->Unadvise(ca), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(Connections(point.get()).size(), 1u);
  // The cast reaches the concrete class to check that its own sink list has shrunk along with what
  // the enumerator shows.
  EXPECT_EQ(static_cast<qp::frame::CConnectionPoint*>(point.get())->Sinks().size(), 1u);

  // Both references must go before the count of b can fall, since the point alone would keep the
  // container alive.
  point.Reset();
  container.Reset();
  EXPECT_EQ(b.refs, 1u) << "the container's end releases the remaining sink";
}

TEST(ConnectionPoints, RefusesNullsAndSinksWithoutTheEventInterface) {
  ComPtr<IConnectionPointContainer> container = NewContainer();
  ComPtr<IConnectionPoint> point = PointOf(container.get());
  Sink deaf(false), sink(true);
  // The start value shows that a refused Advise clears the cookie, from 77 to 0, instead of
  // leaving it alone.
  DWORD cookie = 77;
  EXPECT_EQ(point->Advise(&deaf, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(deaf.refs, 1u);
  EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
  EXPECT_EQ(point->Advise(&sink, nullptr), E_POINTER);
  EXPECT_EQ(point->EnumConnections(nullptr), E_POINTER);
  EXPECT_EQ(point->GetConnectionInterface(nullptr), E_POINTER);
  EXPECT_EQ(point->GetConnectionPointContainer(nullptr), E_POINTER);
  EXPECT_EQ(container->FindConnectionPoint(IID_ITestEvents, nullptr), E_POINTER);
  EXPECT_EQ(container->EnumConnectionPoints(nullptr), E_POINTER);
  ComPtr<IConnectionPoint> none;
  EXPECT_EQ(container->FindConnectionPoint(IID_IOtherEvents, none.put()), CONNECT_E_NOCONNECTION);
  EXPECT_FALSE(none);
}

TEST(ConnectionPoints, ContainerFindsAndEnumeratesItsOnePoint) {
  ComPtr<IConnectionPointContainer> container = NewContainer();
  ComPtr<IConnectionPoint> point = PointOf(container.get());
  IID iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, IID_ITestEvents);
  ComPtr<IConnectionPointContainer> back;
  EXPECT_EQ(point->GetConnectionPointContainer(back.put()), S_OK);
  EXPECT_EQ(back.get(), container.get());

  ComPtr<IEnumConnectionPoints> e;
  ASSERT_EQ(container->EnumConnectionPoints(e.put()), S_OK);
  IConnectionPoint* items[2] = {};
  ULONG fetched = 9;
  // Asking for two from a list of one gives S_FALSE with fetched at 1. The one item still arrives
  // with a reference, which the test must release.
  EXPECT_EQ(e->Next(2, items, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(items[0], point.get());
  items[0]->Release();
  // The count pointer may be null only when one item is asked for. The end of the list then gives
  // S_FALSE, while the same call for two items is E_POINTER.
  EXPECT_EQ(e->Next(1, items, nullptr), S_FALSE);
  EXPECT_EQ(e->Next(2, items, nullptr), E_POINTER);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(1), S_OK);
  EXPECT_EQ(e->Skip(1), S_FALSE);
  ComPtr<IEnumConnectionPoints> clone;
  // A clone starts at the position of its source, and the skips have run past the end, so the
  // reset has to come first.
  EXPECT_EQ(e->Reset(), S_OK);
  ASSERT_EQ(e->Clone(clone.put()), S_OK);
  EXPECT_EQ(clone->Next(1, items, &fetched), S_OK);
  EXPECT_EQ(items[0], point.get());
  items[0]->Release();
}

TEST(ConnectionPoints, PointsAndEnumeratorsKeepTheContainerAndTheModuleAlive) {
  // The final count is compared with this one and not with zero, so locks held elsewhere in the
  // process do not matter.
  const LONG locks = Module().LockCount();
  Sink sink(true);
  DWORD cookie = 0;
  ComPtr<IConnectionPoint> point;
  ComPtr<IEnumConnections> connections;
  {
    ComPtr<IConnectionPointContainer> container = NewContainer();
    point = PointOf(container.get());
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
  }
  EXPECT_GT(Module().LockCount(), locks);
  EXPECT_EQ(point->Unadvise(cookie), S_OK) << "the container lives while its point is held";
  // The two references are the test's own and the snapshot's; Unadvise has already dropped the
  // point's.
  EXPECT_EQ(sink.refs, 2u) << "the enumerator's snapshot still holds the sink";
  connections.Reset();
  EXPECT_EQ(sink.refs, 1u);
  point.Reset();
  EXPECT_EQ(Module().LockCount(), locks);
}

TEST(ConnectionPoints, AggregatedContainerCountsOnTheOuterObject) {
  struct Outer final : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      // Only IUnknown is answered by the outer object itself; every other id is passed to the
      // inner one.
      return riid == IID_IUnknown ? (*ppv = this, AddRef(), S_OK) : inner->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
    IUnknown* inner = nullptr;
  } outer;
  // An aggregated object is asked for IUnknown, which gives its private one. That one keeps its
  // own count, so outer.refs does not include it.
  ASSERT_EQ(qp::frame::CreateObject<CTestContainer>(&outer, IID_IUnknown,
                                                    reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
  ComPtr<IConnectionPoint> point = PointOf(container.get());
  // One reference is the test's, one is container's and one is the point's hold on its container,
  // which is counted on the outer object. The variable back then makes it four.
  EXPECT_EQ(outer.refs, 3u);
  ComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(point->GetConnectionPointContainer(back.put()), S_OK);
  EXPECT_EQ(outer.refs, 4u);
  back.Reset();
  point.Reset();
  container.Reset();
  EXPECT_EQ(outer.refs, 1u);
  // The private count reaches zero here and ends the inner object, while the outer count stays at
  // one.
  EXPECT_EQ(outer.inner->Release(), 0u);
}

}  // namespace
