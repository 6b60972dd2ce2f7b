// What every C++ host of QuillpostObj writes again, in one header beside
// QuillpostObj.h (header-only; a host convenience, no part of the
// component): a reference-counting interface pointer, an owned BSTR and
// BSTR <-> UTF-8, activation by ProgID, a failure status with the thread's
// error info as text, and names for the values of the server settings
// (the type library declares no enumerations).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "QuillpostObj.h"
#include "platform/com/activation.h"

namespace quillpost {

// MailServer.Protocol
enum ServerProtocol : LONG { Pop3 = 0, Imap4 = 1, ExchangeEWS = 2, ExchangeWebDAV = 3, MsGraphApi = 4 };
// MailServer.AuthType
enum ServerAuthType : LONG { AuthLogin = 0, AuthCRAM5 = 1, AuthNTLM = 2, AuthXOAUTH2 = 3 };
// MailServer.SSLType: how TLS starts when SSLConnection is set. ConnectSSL is
// implicit TLS, ConnectTLS the STLS/STARTTLS upgrade, ConnectSSLAuto the
// upgrade on ports 110 and 143 and implicit TLS on any other port.
enum SSLConnectType : LONG { ConnectSSLAuto = 0, ConnectSSL = 1, ConnectTLS = 2 };
// MailServer.ProxyProtocol
enum ProxyProtocolType : LONG { Socks4 = 0, Socks5 = 1, Http = 2 };

// Holds one reference to an interface; copies add one, the last releases.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* p, bool addRef = true) : p_(p) {
    if (p_ && addRef) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an [out] argument: drops what is held first.
  T** put() {
    Reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // Another interface of the same object.
  template <typename U>
  HRESULT As(REFIID iid, ComPtr<U>* out) const {
    return p_ ? p_->QueryInterface(iid, out->put_void()) : E_POINTER;
  }

 private:
  T* p_ = nullptr;
};

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
inline std::string ToUtf8(const char16_t* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    int extra = c < 0x80 ? 0 : c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    static const unsigned char kLead[] = {0x00, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(kLead[extra] | (c >> (6 * extra)));
    for (int k = extra - 1; k >= 0; --k) out += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
  }
  return out;
}

// UTF-8 to UTF-16; a byte that starts no sequence becomes U+FFFD.
inline std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= text.size()) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Owns one BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view utf8) {
    std::u16string wide = ToUtf16(utf8);
    b_ = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(b_); }

  BSTR get() const { return b_; }
  // For an [out, retval] BSTR*: frees what is held first.
  BSTR* put() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  std::string Utf8() const { return b_ ? ToUtf8(b_, SysStringLen(b_)) : std::string(); }

 private:
  BSTR b_ = nullptr;
};

// Creates an object of a registered class by its ProgID.
template <typename T>
HRESULT CreateByProgId(const char16_t* progId, REFIID iid, ComPtr<T>* out) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  return FAILED(hr) ? hr : CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, out->put_void());
}

// A failure as text: the description of the calling thread's error info
// (which it takes) with the status, else the status alone.
inline std::string ErrorText(HRESULT hr) {
  char status[16];
  std::snprintf(status, sizeof status, "0x%08X", static_cast<unsigned>(hr));
  ComPtr<IErrorInfo> info;
  Bstr description;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return status;
  info->GetDescription(description.put());
  std::string text = description.Utf8();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.empty() ? std::string(status) : text + " (" + status + ")";
}

}  // namespace quillpost
