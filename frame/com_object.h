// Object templates for the component's classes: the reference count and
// interface lookup every class shares, the plain form that owns its count,
// and the aggregated form whose inner IUnknown is handed to the outer object
// while every other interface delegates to that outer object.
//
// A class T derives from ComObjectRoot and its interfaces and provides
//   void* GetInterface(REFIID riid);  // the interface pointer, no AddRef; IUnknown included
// and may provide FinalConstruct / FinalRelease. It is never created with
// new T: CreateObject<T> builds ComObject<T> or ComAggObject<T>, whose
// members of the component's interfaces run through the method boundary
// (frame/method_boundary.h).
#pragma once

#include <atomic>
#include <new>

#include "frame/method_boundary.h"
#include "frame/module.h"
#include "platform/com/unknown.h"

namespace qp::frame {

class ComObjectRoot {
 public:
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
  // What the method boundary checks before each member: nothing.
  OpenEntry EnterCall() { return {}; }

 protected:
  ComObjectRoot() = default;
  ComObjectRoot(const ComObjectRoot&) = delete;
  ComObjectRoot& operator=(const ComObjectRoot&) = delete;

  // Atomic: some objects are released from worker threads.
  ULONG InternalAddRef() { return ++refs_; }
  ULONG InternalRelease() { return --refs_; }

 private:
  std::atomic<ULONG> refs_{0};
};

// Every interface pointer starts with the IUnknown slots.
inline HRESULT HandOut(void* itf, void** ppv) {
  if (!itf) return E_NOINTERFACE;
  static_cast<IUnknown*>(itf)->AddRef();
  *ppv = itf;
  return S_OK;
}

// The plain form: owns its reference count; holds one module lock while alive.
template <class T>
class ComObject final : public gen::Bounded<T> {
 public:
  ComObject() { Module().Lock(); }
  ~ComObject() {
    T::FinalRelease();
    Module().Unlock();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return HandOut(T::GetInterface(riid), ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return T::InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = T::InternalRelease();
    if (left == 0) delete this;
    return left;
  }
};

// The object inside an aggregate: its IUnknown methods go to the outer object.
template <class T>
class ContainedObject final : public gen::Bounded<T> {
 public:
  explicit ContainedObject(IUnknown* outer) : outer_(outer) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return outer_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return outer_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return outer_->Release(); }

  void* Find(REFIID riid) { return T::GetInterface(riid); }

 private:
  IUnknown* outer_;  // not counted: the outer object owns the aggregate
};

// The aggregated form: this object is the inner, non-delegating IUnknown.
template <class T>
class ComAggObject final : public IUnknown {
 public:
  explicit ComAggObject(IUnknown* outer) : contained_(outer) { Module().Lock(); }
  ~ComAggObject() {
    contained_.FinalRelease();
    Module().Unlock();
  }
  ComAggObject(const ComAggObject&) = delete;
  ComAggObject& operator=(const ComAggObject&) = delete;

  HRESULT FinalConstruct() { return contained_.FinalConstruct(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) return HandOut(static_cast<IUnknown*>(this), ppv);
    return HandOut(contained_.Find(riid), ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{0};
  ContainedObject<T> contained_;
};

// Builds the object, runs FinalConstruct and asks for riid; a failed object
// is destroyed again. The reference taken around FinalConstruct keeps the
// object alive if it hands itself out and takes the reference back.
template <class Object>
HRESULT ConstructAndQuery(Object* obj, REFIID riid, void** ppv) {
  if (!obj) return E_OUTOFMEMORY;
  obj->AddRef();
  HRESULT hr = obj->FinalConstruct();
  if (SUCCEEDED(hr)) hr = obj->QueryInterface(riid, ppv);
  obj->Release();
  return hr;
}

// The instance creator of the object map: plain without an outer object,
// aggregated with one (which may then ask only for IUnknown).
template <class T>
HRESULT CreateObject(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  // A constructor that runs out of memory throws past the nothrow new.
  return CallGuarded([&] {
    if (outer) return ConstructAndQuery(new (std::nothrow) ComAggObject<T>(outer), riid, ppv);
    return ConstructAndQuery(new (std::nothrow) ComObject<T>(), riid, ppv);
  });
}

// Creates an instance of a helper class of the frame (enumerators and the
// like), which is never aggregated.
template <class T, class Itf>
HRESULT CreatePlain(Itf** out, T** impl = nullptr) {
  ComObject<T>* obj = nullptr;
  HRESULT hr = CallGuarded([&] {
    obj = new (std::nothrow) ComObject<T>();
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  if (!obj) return E_OUTOFMEMORY;
  obj->AddRef();
  *out = static_cast<Itf*>(obj);
  if (impl) *impl = obj;
  return S_OK;
}

}  // namespace qp::frame
