// MailAddress: one mailbox, a display name and an address, with the pair
// formatted for a header line.
#pragma once

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"
#include "frame/owned_bstr.h"
#include "message/header_fill.h"

// The getters hand out copies of the two strings, so a caller never holds a pointer into the
// object.
class CMailAddress : public qp::frame::ComObjectRoot,
                     public qp::frame::IDispatchImpl<IMailAddress, &IID_IMailAddress>,
                     public qp::frame::SupportErrorInfoImpl<&IID_IMailAddress>,
                     public IMailAddressFill {
 public:
  void* GetInterface(REFIID riid);

  // Sets both fields in one call and turns a failed allocation into E_OUTOFMEMORY.
  HRESULT STDMETHODCALLTYPE FillFromUtf8(std::string_view name, std::string_view address) override;

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Name(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_Address(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Address(BSTR newVal) override;
  // Formats the current fields anew on each call, so later changes show in the next result.
  HRESULT STDMETHODCALLTYPE EncodeAddr(BSTR Charset, BSTR* pVal) override;

 private:
  qp::frame::OwnedBstr m_Name;
  qp::frame::OwnedBstr m_Address;
};
