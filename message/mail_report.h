// MailReport: what a delivery report, read report or bounce says, as a
// plain property bag that GetReport fills and hosts may fill too.
#pragma once

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/com_ptr.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"
#include "frame/owned_bstr.h"

// Holds its values without checking one against another, so fields may be set in any order.
// Defaults for the texts live in the getters and not in the members; a field nobody set is still
// told apart from one that was set inside the class.
class CMailReport : public qp::frame::ComObjectRoot,
                    public qp::frame::IDispatchImpl<IMailReport, &IID_IMailReport>,
                    public qp::frame::SupportErrorInfoImpl<&IID_IMailReport> {
 public:
  // Finds the pointer for an interface id among the dispatch and error info bases; null means the
  // object doesn't have it.
  void* GetInterface(REFIID riid);

  HRESULT STDMETHODCALLTYPE get_ErrCode(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_ErrCode(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_ErrDescription(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_ErrDescription(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_OriginalHeaders(IHeaderCollection** pVal) override;
  HRESULT STDMETHODCALLTYPE put_OriginalHeaders(IHeaderCollection* newVal) override;
  HRESULT STDMETHODCALLTYPE get_OriginalMessageID(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_OriginalMessageID(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_OriginalRecipient(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_OriginalRecipient(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_OriginalSender(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_OriginalSender(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_OriginalSubject(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_OriginalSubject(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_ReportMTA(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_ReportMTA(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_ReportType(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_ReportType(LONG newVal) override;

 private:
  // Null until a host sets a collection or first asks for one. The pointer owns a reference, so
  // the collection lives at least as long as the report does, unless it is replaced.
  qp::frame::ComPtr<IHeaderCollection> m_OriginalHeaders;
  // No string here means not set, and the getter then answers "500".
  qp::frame::OwnedBstr m_ErrCode;
  qp::frame::OwnedBstr m_ErrDescription;
  qp::frame::OwnedBstr m_OriginalMessageID;
  qp::frame::OwnedBstr m_OriginalRecipient;
  qp::frame::OwnedBstr m_OriginalSender;
  qp::frame::OwnedBstr m_OriginalSubject;
  qp::frame::OwnedBstr m_ReportMTA;
  // Stays within 0 to 4, because put_ReportType turns other numbers into 0.
  LONG m_ReportType = 0;
};
