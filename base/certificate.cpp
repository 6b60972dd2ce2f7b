#include "base/certificate.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "base/byte_variant.h"
#include "platform/crypt/file_read.h"
#include "platform/crypt/pfx_import.h"
#include "platform/crypt/x500_name.h"
#include "platform/registry/registry.h"
#include "platform/sys/lasterror.h"

using namespace qp::crypt;

namespace {

struct FreeBytes {
  void operator()(BYTE* p) const { std::free(p); }
};

}  // namespace

void* CCertificate::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  return ErrorInfoInterface(riid);
}

HRESULT CCertificate::Fail(DWORD code, const char* label) {
  m_Error.SetNativeError(code, label);
  return m_Error.ReportError(CLSID_Certificate);
}

// The key container an earlier Load made goes with the certificate, from
// the key set it was made in (any key location with the machine bit).
HRESULT CCertificate::Unload() {
  if (m_Certificate && m_KeyImported)
    CertDeleteKeyContainer(m_Certificate.Get(), (m_KeyLocation & CRYPT_MACHINE_KEYSET) != 0);
  m_KeyImported = false;
  m_Certificate.Reset();
  m_Store.Reset();
  return S_OK;
}

HRESULT CCertificate::ImportPfx(const BYTE* bytes, DWORD count, BSTR password, LONG keyLocation) {
  m_KeyLocation = keyLocation;
  DWORD flags = static_cast<DWORD>(keyLocation) | CRYPT_EXPORTABLE;
  CertStore* store = PfxImport(bytes, count, password, flags);
  // An empty password is written either as an empty text or as none.
  if (!store && password && !password[0]) store = PfxImport(bytes, count, nullptr, flags);
  if (!store) return Fail(qp::sys::GetLastError());
  m_Store.Reset(store);
  m_Certificate.Reset(CertStoreAt(store, 0));
  if (!m_Certificate) {
    DWORD code = qp::sys::GetLastError();
    Unload();
    return Fail(code);
  }
  m_KeyImported = true;
  return S_OK;
}

HRESULT CCertificate::Load(VARIANT PFXContent, BSTR Password, LONG KeyLocation) {
  Unload();
  BYTE* raw = nullptr;
  DWORD count = 0;
  bool ok = VariantToBytes(&PFXContent, &raw, &count);
  std::unique_ptr<BYTE, FreeBytes> bytes(raw);
  if (!ok || count == 0) return Fail(ERROR_INVALID_PARAMETER, "[PFXContent]");
  return ImportPfx(bytes.get(), count, Password, KeyLocation);
}

HRESULT CCertificate::LoadFromFile(BSTR PFXFile, BSTR Password, LONG KeyLocation) {
  if (!PFXFile) return Fail(ERROR_INVALID_PARAMETER, "[PFXFile]");
  Unload();
  std::string content;
  if (!ReadWholeFile(U16ToUtf8(PFXFile), &content, false)) return Fail(qp::sys::GetLastError());
  VARIANT blob;
  VariantInit(&blob);
  // An empty file stays an empty VARIANT, which Load refuses.
  BytesToVariant(content.data(), static_cast<LONG>(content.size()), &blob);
  HRESULT hr = Load(blob, Password, KeyLocation);
  VariantClear(&blob);
  return hr;
}

HRESULT CCertificate::get_Handle(ULONGLONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = CertId(m_Certificate.Get());
  return S_OK;
}

// A host's number names a live context or nothing; the object takes a
// reference of its own, so the giver keeps (and frees) its own one.
HRESULT CCertificate::put_Handle(ULONGLONG newVal) {
  CertRef ctx;
  if (newVal != 0) {
    ctx.Reset(CertFromId(newVal));
    if (!ctx) return Fail(ERROR_INVALID_PARAMETER, "[Handle]");
  }
  Unload();
  m_Certificate = std::move(ctx);
  return S_OK;
}
