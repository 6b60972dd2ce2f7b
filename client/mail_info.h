// MailInfo: one message of a listing in every protocol (identifier,
// position, size, flags, and the Exchange and Graph extras).
#pragma once

#include <string>

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/com_ptr.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"
#include "frame/owned_bstr.h"

class CMailInfo : public qp::frame::ComObjectRoot,
                  public qp::frame::IDispatchImpl<IMailInfo, &IID_IMailInfo>,
                  public qp::frame::SupportErrorInfoImpl<&IID_IMailInfo> {
 public:
  CMailInfo();
  ~CMailInfo();
  void* GetInterface(REFIID riid);

  HRESULT STDMETHODCALLTYPE get_Size(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Size(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_UIDL(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_UIDL(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_Index(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Index(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_IMAP4Flags(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_IMAP4Flags(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_ChangeKey(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_ChangeKey(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_Read(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Read(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE get_Deleted(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Deleted(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE get_PR_ENTRYID(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE put_PR_ENTRYID(VARIANT newVal) override;
  HRESULT STDMETHODCALLTYPE get_Categories(ICategoryCollection** pVal) override;
  HRESULT STDMETHODCALLTYPE put_Categories(ICategoryCollection* newVal) override;
  HRESULT STDMETHODCALLTYPE get_FollowUpFlag(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_FollowUpFlag(BSTR newVal) override;

  // Not a property: the server path of the IMAP4 folder the listing found
  // the message in (empty when unknown), so an operation after a
  // SelectFolder of another folder cannot hit a message there that
  // happens to have the same UID.
  const std::string& SourceFolder() const { return m_SourceFolder; }
  void SetSourceFolder(std::string path) { m_SourceFolder = std::move(path); }

 private:
  qp::frame::OwnedBstr m_IMAP4Flags;
  qp::frame::OwnedBstr m_UIDL;
  LONG m_Size = 0;
  LONG m_Index = 0;
  bool m_Read = false;
  bool m_Deleted = false;
  qp::frame::OwnedBstr m_ChangeKey;
  qp::frame::OwnedBstr m_FollowUpFlag;
  VARIANT m_PR_ENTRYID;
  qp::frame::ComPtr<ICategoryCollection> m_Categories;
  std::string m_SourceFolder;
};
