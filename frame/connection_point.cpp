/*
 * Keeps the event sinks of one container and gives them out singly by cookie, as an enumerator or
 * as a counted snapshot. Advise stores a sink under a cookie that Unadvise later takes.
 * Enumerators and Sinks work on copies of the list, so a sink added or removed during a walk does
 * not disturb it.
 */
#include "frame/connection_point.h"

#include "frame/enumerator.h"
#include "frame/method_boundary.h"

namespace qp::frame {

CConnectionPoint::~CConnectionPoint() { DisconnectAll(); }

void CConnectionPoint::DisconnectAll() {
  // Released after the list is empty, so a sink that calls back meanwhile
  // finds no connection.
  std::vector<Connection> gone;
  gone.swap(connections_);
  for (Connection& c : gone) c.sink->Release();
}

HRESULT CConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IConnectionPoint) return E_NOINTERFACE;
  *ppv = static_cast<IConnectionPoint*>(this);
  AddRef();
  return S_OK;
}

HRESULT CConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = eventIid_;
  return S_OK;
}

HRESULT CConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  container_->AddRef();
  *out = container_;
  return S_OK;
}

HRESULT CConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  void* events = nullptr;
  // The query's reference is the one the list keeps; Unadvise or DisconnectAll gives it back.
  if (FAILED(sink->QueryInterface(eventIid_, &events)) || !events) return CONNECT_E_CANNOTCONNECT;
  HRESULT hr = CallGuarded([&] {
    // Growing the vector can throw, and the guard turns that into a status so the reference can be
    // released below. The cookie advances only after success: the first sink gets 1, the next 2,
    // and 0 marks a failed call.
    connections_.push_back({nextCookie_, static_cast<IUnknown*>(events)});
    return S_OK;
  });
  if (FAILED(hr)) {
    static_cast<IUnknown*>(events)->Release();
    return hr;
  }
  *cookie = nextCookie_++;
  return S_OK;
}

HRESULT CConnectionPoint::Unadvise(DWORD cookie) {
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->cookie != cookie) continue;
    IUnknown* sink = it->sink;
    // Erased before Release, because the sink's Release may call back into this list and
    // invalidate the iterator.
    connections_.erase(it);
    sink->Release();
    return S_OK;
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT CConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return CallGuarded([&] {
    // Gathered before the enumerator exists, since an exception after its creation would leave an
    // object in *out beside a failure status. The items carry no references of their own until
    // Init adds them.
    std::vector<CONNECTDATA> items;
    items.reserve(connections_.size());
    for (const Connection& c : connections_) items.push_back({c.sink, c.cookie});
    CEnumConnections* impl = nullptr;
    HRESULT hr = CreatePlain<CEnumConnections, IEnumConnections>(out, &impl);
    if (SUCCEEDED(hr)) impl->Init(std::move(items));
    return hr;
  });
}

std::vector<ComPtr<IUnknown>> CConnectionPoint::Sinks() const {
  std::vector<ComPtr<IUnknown>> sinks;
  sinks.reserve(connections_.size());
  for (const Connection& c : connections_) sinks.push_back(ComPtr<IUnknown>::Share(c.sink));
  return sinks;
}

HRESULT EnumPoints(CConnectionPoint* point, IEnumConnectionPoints** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return CallGuarded([&] {
    std::vector<IConnectionPoint*> items{point};
    CEnumConnectionPoints* impl = nullptr;
    HRESULT hr = CreatePlain<CEnumConnectionPoints, IEnumConnectionPoints>(out, &impl);
    // Init's AddRef on the point lands on the container, so a living enumerator keeps the
    // container alive.
    if (SUCCEEDED(hr)) impl->Init(std::move(items));
    return hr;
  });
}

HRESULT FindPoint(CConnectionPoint* point, REFIID riid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (riid != point->EventIid()) return CONNECT_E_NOCONNECTION;
  point->AddRef();
  *out = point;
  return S_OK;
}

}  // namespace qp::frame
