// The enumerators of the connection-point interfaces over a snapshot of
// items: each item is held with a reference while the enumerator lives and
// handed out with a new one.
#pragma once

#include <vector>

#include "frame/com_object.h"
#include "frame/method_boundary.h"

namespace qp::frame {

// Traits: static IUnknown* Unknown(const Item&) gives the counted pointer.
template <class IEnum, const IID* piid, class Item, class Traits>
class EnumeratorImpl : public ComObjectRoot, public IEnum {
 public:
  ~EnumeratorImpl() {
    for (Item& item : items_) Traits::Unknown(item)->Release();
  }

  // Holds a reference to each item.
  void Init(std::vector<Item> items, size_t position = 0) {
    items_ = std::move(items);
    for (Item& item : items_) Traits::Unknown(item)->AddRef();
    position_ = position;
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* out, ULONG* fetched) override {
    if (!out || (count != 1 && !fetched)) return E_POINTER;
    ULONG done = 0;
    while (done < count && position_ < items_.size()) {
      out[done] = items_[position_++];
      Traits::Unknown(out[done])->AddRef();
      ++done;
    }
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    size_t left = items_.size() - position_;
    if (count > left) {
      position_ = items_.size();
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(IEnum** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return CallGuarded([&] {
      std::vector<Item> items(items_);  // copied first: nothing after the creation throws
      EnumeratorImpl* copy = nullptr;
      HRESULT hr = CreatePlain<EnumeratorImpl, IEnum>(out, &copy);
      if (SUCCEEDED(hr)) copy->Init(std::move(items), position_);
      return hr;
    });
  }

  void* GetInterface(REFIID riid) {
    return riid == IID_IUnknown || riid == *piid ? static_cast<IEnum*>(this) : nullptr;
  }

 private:
  std::vector<Item> items_;
  size_t position_ = 0;
};

struct ConnectionTraits {
  static IUnknown* Unknown(const CONNECTDATA& item) { return item.pUnk; }
};
struct ConnectionPointTraits {
  static IUnknown* Unknown(IConnectionPoint* item) { return item; }
};

using CEnumConnections =
    EnumeratorImpl<IEnumConnections, &IID_IEnumConnections, CONNECTDATA, ConnectionTraits>;
using CEnumConnectionPoints = EnumeratorImpl<IEnumConnectionPoints, &IID_IEnumConnectionPoints,
                                             IConnectionPoint*, ConnectionPointTraits>;

}  // namespace qp::frame
