// Connection points for the classes with an event interface: one point per
// container, holding the sinks that asked for the event interface.
#pragma once

#include <vector>

#include "frame/com_ptr.h"
#include "platform/com/unknown.h"

namespace qp::frame {

// Lives inside its container and shares the container's reference count,
// so a host holding the point keeps the container alive.
class CConnectionPoint final : public IConnectionPoint {
 public:
  CConnectionPoint(IConnectionPointContainer* container, const IID& eventIid)
      : container_(container), eventIid_(eventIid) {}
  ~CConnectionPoint();
  CConnectionPoint(const CConnectionPoint&) = delete;
  CConnectionPoint& operator=(const CConnectionPoint&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return container_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return container_->Release(); }

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override;

  const IID& EventIid() const { return eventIid_; }
  // The sinks as the event interface, each with its own reference, so a
  // handler that unadvises while an event is fired does no harm.
  std::vector<ComPtr<IUnknown>> Sinks() const;
  bool HasSinks() const { return !connections_.empty(); }
  // Lets every sink go (the container's host has released it).
  void DisconnectAll();

 private:
  struct Connection {
    DWORD cookie;
    IUnknown* sink;  // the event interface of the sink, counted
  };
  IConnectionPointContainer* container_;  // the owner; not counted
  IID eventIid_;
  std::vector<Connection> connections_;
  DWORD nextCookie_ = 1;
};

// The container's answers over its one point.
HRESULT EnumPoints(CConnectionPoint* point, IEnumConnectionPoints** out);
HRESULT FindPoint(CConnectionPoint* point, REFIID riid, IConnectionPoint** out);

// The container side for a class with one event interface. The class adds
// ContainerInterface to its GetInterface and fires through EventPoint().
template <const IID* eventIid>
class ConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override {
    return EnumPoints(&point_, out);
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
    return FindPoint(&point_, riid, out);
  }

  CConnectionPoint& EventPoint() { return point_; }

 protected:
  void* ContainerInterface(REFIID riid) {
    return riid == IID_IConnectionPointContainer ? static_cast<IConnectionPointContainer*>(this)
                                                 : nullptr;
  }

 private:
  CConnectionPoint point_{this, *eventIid};
};


}  // namespace qp::frame
