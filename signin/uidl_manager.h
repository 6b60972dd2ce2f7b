// UIDLManager: which messages of which accounts a host has downloaded
// already, kept in memory and in the UIDL file, and brought in step with a
// server's listing. No member reports an error.
#pragma once

#include <string>
#include <unordered_set>

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"
#include "signin/uidl_records.h"

class CUIDLManager : public qp::frame::ComObjectRoot,
                     public qp::frame::IDispatchImpl<IUIDLManager, &IID_IUIDLManager>,
                     public qp::frame::SupportErrorInfoImpl<&IID_IUIDLManager> {
 public:
  void* GetInterface(REFIID riid);

  HRESULT STDMETHODCALLTYPE Load(BSTR FileName) override;
  HRESULT STDMETHODCALLTYPE Update() override;
  HRESULT STDMETHODCALLTYPE SyncUIDL(IMailServer* oServer, VARIANT Infos) override;
  HRESULT STDMETHODCALLTYPE AddUIDL(IMailServer* oServer, BSTR UIDL, BSTR LocalFileName,
                                    IUIDLItem** pVal) override;
  HRESULT STDMETHODCALLTYPE RemoveUIDL(IMailServer* oServer, BSTR UIDL) override;
  HRESULT STDMETHODCALLTYPE RemoveUIDLEX(IUIDLItem* oItem) override;
  HRESULT STDMETHODCALLTYPE RemoveAt(LONG Index) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE get_Count(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE Item(LONG Index, IUIDLItem** pVal) override;
  HRESULT STDMETHODCALLTYPE FindUIDL(IMailServer* oServer, BSTR UIDL, IUIDLItem** pVal) override;
  HRESULT STDMETHODCALLTYPE FindLocalFile(BSTR FileName, IUIDLItem** pVal) override;
  HRESULT STDMETHODCALLTYPE SyncUIDLEX(IMailServer* oServer, IMailInfoCollection* Infos) override;

 private:
  // Removes every live record of the account whose key the listing lacks.
  void RemoveUnlisted(const std::u16string& serverUser, const std::unordered_set<std::u16string>& listed);

  std::u16string m_FileName;
  qp::signin::UidlRecords m_Records;
};
