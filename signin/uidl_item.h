// UIDLItem: one downloaded message of an account (its UIDL, the account
// key, the local file it went to, when, and the host's flags).
#pragma once

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"
#include "frame/owned_bstr.h"

// The item is shared: the manager keeps a reference and reads the values again when it writes the
// file, so a host's change is saved by the next Update. The key and file name the record was
// indexed under do not follow such a change.
class CUIDLItem : public qp::frame::ComObjectRoot,
                  public qp::frame::IDispatchImpl<IUIDLItem, &IID_IUIDLItem>,
                  public qp::frame::SupportErrorInfoImpl<&IID_IUIDLItem> {
 public:
  CUIDLItem();
  void* GetInterface(REFIID riid);

  HRESULT STDMETHODCALLTYPE get_UIDL(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_UIDL(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_ServerUser(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_ServerUser(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_FileName(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_FileName(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_DownloadTime(DATE* pVal) override;
  HRESULT STDMETHODCALLTYPE put_DownloadTime(DATE newVal) override;
  HRESULT STDMETHODCALLTYPE get_Flags(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Flags(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_Index(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Index(LONG newVal) override;

 private:
  qp::frame::OwnedBstr m_UIDL;
  qp::frame::OwnedBstr m_ServerUser;
  qp::frame::OwnedBstr m_FileName;
  // Days since 30 December 1899, the time of day as the fraction; the constructor replaces this 0.
  DATE m_DownloadTime = 0;
  LONG m_Flags = 0;
  // Not a field of UidlLine, so Update does not write it.
  LONG m_Index = 0;
};
