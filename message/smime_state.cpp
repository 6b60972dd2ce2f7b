// S/MIME state of a Mail: the IsEncrypted and IsSigned rules, the two
// probes of the attached PKCS #7 object, and what Decrypt and
// VerifySignature share.
#include <string>
#include <vector>

#include "base/byte_variant.h"
#include "base/header_fields.h"
#include "message/smime_text.h"
#include "message/mail.h"
#include "platform/crypt/cms_message.h"

using qp::frame::ComPtr;

namespace {

// Classifies a Mail as encrypted or signed from its Content-Type, and opens the attached PKCS #7
// object only when a .p7m name leaves the question open. get_IsSigned asks get_IsEncrypted first,
// so an encrypted message is reported as not signed. Decrypt takes the object's bytes from
// AttachmentBytes, puts the result of OuterFieldPrefix before the decrypted text and passes both
// to LoadText.
bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

constexpr const char* kOuterFields[] = {"Received", "Reply-To", "Message-ID", "From",
                                        "To",       "Cc",       "Date",       "Subject"};

}  // namespace

// False for an index out of range, content that cannot be read and content of zero bytes; bytes is
// then empty, whatever it held before.
bool CMail::AttachmentBytes(size_t index, std::vector<BYTE>& bytes) const {
  bytes.clear();
  if (index >= m_Attachments.size()) return false;
  VARIANT content;
  VariantInit(&content);
  if (FAILED(m_Attachments[index]->get_Content(&content))) return false;
  BYTE* data = nullptr;
  DWORD count = 0;
  const bool ok = VariantToBytes(&content, &data, &count) && count > 0;
  if (ok) bytes.assign(data, data + count);
  // The converted bytes are a separate block, freed on success and failure alike, while
  // VariantClear releases the content itself.
  std::free(data);
  VariantClear(&content);
  return ok;
}

bool CMail::ProbeEnveloped() {
  ParseBody();
  std::vector<BYTE> der;
  if (!AttachmentBytes(0, der)) return false;
  qp::crypt::CmsMessage cms;
  std::vector<qp::crypt::CmsRecipient> recipients;
  return cms.Decode(der.data(), der.size()) && cms.Recipients(&recipients);
}

bool CMail::ProbeSigned() {
  ParseBody();
  // Keeps size() - 1 below from wrapping. The signed object is looked for in the last attachment,
  // the enveloped one in the first.
  if (m_Attachments.empty()) return false;
  std::vector<BYTE> der;
  if (!AttachmentBytes(m_Attachments.size() - 1, der)) return false;
  qp::crypt::CmsMessage cms;
  return cms.Decode(der.data(), der.size()) && cms.Verify(nullptr, 0, nullptr, nullptr);
}

HRESULT CMail::get_IsEncrypted(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  const std::string type = qp::message::AsciiLower(HeaderField("Content-Type"));
  bool encrypted = false;
  // The order matters: "application/pkcs7-mime; smime-type=signed-data; name=smime.p7m" is settled
  // as not encrypted by the second test, before the .p7m test would decode the attachment.
  if (Has(type, "multipart/encrypted") || Has(type, "enveloped-data"))
    encrypted = true;
  else if (Has(type, "multipart/signed") || Has(type, "signed-data"))
    encrypted = false;
  else if (Has(type, ".p7m"))
    encrypted = ProbeEnveloped();
  else
    encrypted = Has(type, "pkcs7-mime");
  *pVal = encrypted ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CMail::get_IsSigned(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = VARIANT_FALSE;
  VARIANT_BOOL encrypted = VARIANT_FALSE;
  get_IsEncrypted(&encrypted);
  if (encrypted) return S_OK;
  const std::string type = qp::message::AsciiLower(HeaderField("Content-Type"));
  bool is = Has(type, "multipart/signed") || Has(type, "signed-data") || Has(type, ".p7s") ||
            Has(type, "pkcs7-signature");
  // The signature is verified only when no word in the type has already answered.
  if (!is && Has(type, ".p7m")) is = ProbeSigned();
  *pVal = is ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

std::string CMail::OuterFieldPrefix(const char* inner, size_t size) const {
  std::string innerText(inner, size);
  // Cuts the copy at the end of its header, so that a line such as "Subject:" in the inner body
  // does not pass for a field.
  if (const char* end = FindHeaderEnd(innerText.c_str())) innerText.resize(end - innerText.c_str());
  std::string prefix;
  for (const char* name : kOuterFields) {
    std::string value;
    // An inner field wins over the outer one. If the inner header has only From, the outer Subject
    // is added but the outer From is not.
    if (GetHeaderField(innerText.c_str(), name, value)) continue;
    if (!HeaderField(name, value) || value.empty()) continue;
    prefix += name;
    prefix += ":";
    prefix += value;
    prefix += "\r\n";
  }
  return prefix;
}

// The status of the load is not examined: a message that does not parse
// still comes back, as the plain bytes it is.
void CMail::LoadText(IMail* target, const std::string& text) {
  VARIANT data;
  VariantInit(&data);
  if (!BytesToVariant(text.data(), static_cast<LONG>(text.size()), &data)) return;
  target->Load(data);
  VariantClear(&data);
}
