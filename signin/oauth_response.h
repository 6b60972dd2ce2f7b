// OAuthResponseParser: a token endpoint's JSON answer as properties, the
// signed-in user read from the tokens' claims, and the token file that
// keeps them between runs. No member reports an error.
#pragma once

#include <string>

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "signin/token_file.h"

class COAuthResponseParser
    : public qp::frame::ComObjectRoot,
      public qp::frame::IDispatchImpl<IOAuthResponseParser, &IID_IOAuthResponseParser> {
 public:
  void* GetInterface(REFIID riid) { return DualInterface(riid); }

  HRESULT STDMETHODCALLTYPE Load(BSTR Input) override;
  HRESULT STDMETHODCALLTYPE get_AccessToken(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_AccessToken(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_RefreshToken(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_RefreshToken(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_IdToken(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_TokenExpiresInSeconds(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_TokenExpiresInSeconds(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_EmailInIdToken(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_EmailInIdToken(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_AccessTokenTimestamp(DATE* pVal) override;
  HRESULT STDMETHODCALLTYPE put_AccessTokenTimestamp(DATE newVal) override;
  HRESULT STDMETHODCALLTYPE get_Scope(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Scope(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE SaveToFile(BSTR tokenFile, LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE LoadFromFile(BSTR tokenFile, LONG* pVal) override;

 private:
  void ParseTokenResponse();
  void ParseEmailClaim();
  void ParseUniqueNameClaim();
  // The user name claim when it holds "@", else the email claim.
  std::string EmailInIdToken() const;

  std::string m_Input;
  std::string m_AccessToken;
  std::string m_RefreshToken;
  std::string m_IdToken;
  LONG m_ExpiresIn = 0;
  std::string m_EmailClaim;
  std::string m_UserNameClaim;
  std::string m_Scope;
  DATE m_Timestamp = 0;
};
