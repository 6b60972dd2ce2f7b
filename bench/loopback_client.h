// A MailClient connected to a loopback server as a host connects one:
// activated by ProgID's class, the settings on a MailServer, Connect.
#pragma once

#include <string>

#include "QuillpostObj.h"
#include "platform/com/activation.h"

namespace qp::bench {

inline BSTR WideText(const std::string& text) {
  return SysAllocString(std::u16string(text.begin(), text.end()).c_str());
}

// The connected client (the caller releases it), or null.
inline IMailClient* ConnectLoopback(const std::string& user, LONG protocol, LONG port) {
  IMailClient* client = nullptr;
  IMailServer* server = nullptr;
  if (FAILED(CoCreateInstance(CLSID_MailClient, nullptr, CLSCTX_ALL, IID_IMailClient, reinterpret_cast<void**>(&client))))
    return nullptr;
  if (FAILED(CoCreateInstance(CLSID_MailServer, nullptr, CLSCTX_ALL, IID_IMailServer, reinterpret_cast<void**>(&server)))) {
    client->Release();
    return nullptr;
  }
  BSTR host = WideText("127.0.0.1"), name = WideText(user), password = WideText("secret");
  server->put_Server(host);
  server->put_Port(port);
  server->put_Protocol(protocol);
  server->put_User(name);
  server->put_Password(password);
  SysFreeString(host);
  SysFreeString(name);
  SysFreeString(password);
  HRESULT hr = client->Connect(server);
  server->Release();
  if (FAILED(hr)) {
    client->Release();
    return nullptr;
  }
  return client;
}

}  // namespace qp::bench
