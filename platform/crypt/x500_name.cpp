/*
 * Turns an OpenSSL name into text and searches such text without regard to case. Render walks the
 * entries backwards, one RDN at a time, and builds each part from KeyOf, ValueOf and Quoted; the
 * two public text functions differ in whether keys are written. Values go from the ASN.1 string
 * through UTF-8 to UTF-16. No state is kept between calls.
 */
#include "platform/crypt/x500_name.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <unicode/uchar.h>

#include <vector>

#include "platform/core/utf8.h"
#include "platform/crypt/x500_name_native.h"
#include "platform/sys/codepage.h"

namespace qp::crypt {
namespace {

const char* ShortKey(int nid) {
  switch (nid) {
    case NID_commonName: return "CN";
    case NID_organizationalUnitName: return "OU";
    case NID_organizationName: return "O";
    case NID_localityName: return "L";
    case NID_stateOrProvinceName: return "S";
    case NID_countryName: return "C";
    case NID_pkcs9_emailAddress: return "E";
    default: return nullptr;
  }
}

std::string KeyOf(const X509_NAME_ENTRY* entry) {
  const ASN1_OBJECT* obj = X509_NAME_ENTRY_get_object(entry);
  // An attribute OpenSSL does not know has no short key and falls through to the dotted form.
  if (const char* k = ShortKey(OBJ_obj2nid(obj))) return k;
  char dotted[128] = {};
  // The final 1 asks for numbers even where OpenSSL knows a name, so a title attribute gets the
  // key "OID.2.5.4.12".
  OBJ_obj2txt(dotted, sizeof dotted, obj, 1);
  return std::string("OID.") + dotted;
}

std::u16string ValueOf(const X509_NAME_ENTRY* entry) {
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
  // On a negative length no buffer was allocated, so there is nothing to free and the value reads
  // as empty.
  if (n < 0) return {};
  std::string value(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  return Utf8ToU16(value);
}

bool NeedsQuotes(const std::u16string& v) {
  // front() and back() below need at least one character.
  if (v.empty()) return false;
  if (v.front() == u' ' || v.back() == u' ') return true;
  for (char16_t c : v)
    if (c == u',' || c == u'+' || c == u'=' || c == u'"' || c == u'\n' || c == u'<' ||
        c == u'>' || c == u'#' || c == u';' || c == u'\r')
      return true;
  return false;
}

std::u16string Quoted(const std::u16string& v) {
  if (!NeedsQuotes(v)) return v;
  std::u16string out = u"\"";
  // Example: 5" pipe becomes "5"" pipe".
  for (char16_t c : v) {
    if (c == u'"') out += u'"';
    out += c;
  }
  return out + u"\"";
}

// Entries grouped by RDN (the set index), from the last RDN to the first.
std::u16string Render(const X509_NAME* name, bool withKeys) {
  int count = X509_NAME_entry_count(name);
  std::u16string out;
  int i = count - 1;
  while (i >= 0) {
    int set = X509_NAME_ENTRY_set(X509_NAME_get_entry(name, i));
    // Example: entries C (set 0), O (set 1), CN and E (set 2) start with i = 3 and first = 2, so
    // CN + E is written first, then O, then C. The parts of one RDN keep their stored order.
    int first = i;
    while (first > 0 && X509_NAME_ENTRY_set(X509_NAME_get_entry(name, first - 1)) == set) --first;
    if (!out.empty()) out += u", ";
    for (int j = first; j <= i; ++j) {
      const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, j);
      if (j > first) out += u" + ";
      if (withKeys) out += Utf8ToU16(KeyOf(e)) + u"=";
      out += Quoted(ValueOf(e));
    }
    // After the first RDN this gives -1 and ends the loop; a name without entries starts at -1.
    i = first - 1;
  }
  return out;
}

}  // namespace

std::u16string X500NameText(const X509_NAME* name) { return name ? Render(name, true) : u""; }
std::u16string X500SimpleText(const X509_NAME* name) { return name ? Render(name, false) : u""; }

bool X500ContainsNoCase(const std::u16string& text, const std::u16string& key) {
  // Folding unit by unit keeps the length, so a sharp s does not match "ss". An empty key is found
  // in every text.
  auto fold = [](std::u16string s) {
    for (char16_t& c : s) c = static_cast<char16_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    return s;
  };
  return fold(text).find(fold(key)) != std::u16string::npos;
}

std::u16string Utf8ToU16(const std::string& text) {
  if (text.empty()) return {};
  // The first call measures and the second fills; the length is explicit, so no terminator is
  // counted.
  int n = qp::sys::MultiByteToWideChar(qp::sys::CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  qp::sys::MultiByteToWideChar(qp::sys::CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                               out.data(), n);
  return out;
}

std::string U16ToUtf8(const std::u16string& text) { return core::Utf8FromUtf16(text); }

}  // namespace qp::crypt
