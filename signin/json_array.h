// SimpleJsonArray: the element texts of a JSON array as ParseArray found
// them, or as a host added them. Elements are never null.
#pragma once

#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"

class CSimpleJsonArray : public qp::frame::ComObjectRoot,
                         public qp::frame::IDispatchImpl<ISimpleJsonArray, &IID_ISimpleJsonArray> {
 public:
  void* GetInterface(REFIID riid) { return DualInterface(riid); }

  HRESULT STDMETHODCALLTYPE get_Length(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Count(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE Add(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE RemoveAt(LONG Index) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE Item(LONG Index, BSTR* pVal) override;

 private:
  bool InRange(LONG index) const { return index >= 0 && static_cast<size_t>(index) < m_Items.size(); }

  std::vector<std::u16string> m_Items;
};
