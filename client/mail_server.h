// MailServer: the settings of one mailbox (server, account, protocol, TLS,
// login mechanism, proxy). Stores, clamps, copies and describes its values.
#pragma once

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"
#include "frame/owned_bstr.h"

// Holds one mailbox's settings as a COM object that scripts can also reach through IDispatch and
// that supports COM error info. Each property is a getter and setter pair over a private field,
// and the fields start with usable defaults, so a host sets only what differs. The object does no
// network work itself: Copy and ToConversationString only read the fields.
class CMailServer : public qp::frame::ComObjectRoot,
                    public qp::frame::IDispatchImpl<IMailServer, &IID_IMailServer>,
                    public qp::frame::SupportErrorInfoImpl<&IID_IMailServer> {
 public:
  // Maps an interface id to a pointer for the COM base; a further interface on this class has to
  // be answered here too.
  void* GetInterface(REFIID riid);

  HRESULT STDMETHODCALLTYPE get_AuthType(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_AuthType(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_Password(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Password(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_Port(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Port(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_Protocol(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Protocol(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_ProxyProtocol(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_ProxyProtocol(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_Server(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Server(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_SocksProxyPassword(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_SocksProxyPassword(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_SocksProxyPort(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_SocksProxyPort(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_SocksProxyServer(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_SocksProxyServer(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_SocksProxyUser(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_SocksProxyUser(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_SSLType(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_SSLType(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_User(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_User(BSTR newVal) override;
  // The new object's reference passes to the caller, who must release it. Later changes to either
  // object do not reach the other.
  HRESULT STDMETHODCALLTYPE Copy(IMailServer** pVal) override;
  HRESULT STDMETHODCALLTYPE get_SSLConnection(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_SSLConnection(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE ToConversationString(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Alias(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Alias(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE put_EWSImpersonatedUser(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_EWSImpersonatedUser(BSTR* pVal) override;

 private:
  // The text fields own their strings, so the class needs no destructor code to free them.
  qp::frame::OwnedBstr m_Server;
  // Same value that put_Port falls back to for a negative number; keep the two in step.
  LONG m_Port = 110;
  qp::frame::OwnedBstr m_User;
  qp::frame::OwnedBstr m_Alias;
  qp::frame::OwnedBstr m_EWSImpersonatedUser;
  qp::frame::OwnedBstr m_Password;
  // Range 0 to 3, kept by the setter; 0 is the plain login.
  LONG m_AuthType = 0;
  LONG m_Protocol = 0;
  // Range 0 to 2, where 0 is described as automatic. It is stored apart from the switch below, so
  // changing one leaves the other as it was.
  LONG m_SSLType = 0;
  bool m_SSLConnection = false;
  // Range 0 to 2, starting at Socks5, which is also the setter's fallback.
  LONG m_ProxyProtocol = 1;
  qp::frame::OwnedBstr m_SocksProxyServer;
  // The usual SOCKS port, restored by the setter when it is given a negative number.
  LONG m_SocksProxyPort = 1080;
  qp::frame::OwnedBstr m_SocksProxyUser;
  qp::frame::OwnedBstr m_SocksProxyPassword;
};
