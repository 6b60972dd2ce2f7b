// Distinguished names as the platform's text forms.
#pragma once

#include <string>

typedef struct X509_name_st X509_NAME;

namespace qp::crypt {

// X.500 form: "CN=Alice, OU=Unit, O=Org, L=Town, S=State, C=DE": the
// most-significant RDN last, ", " between RDNs, " + " between the parts of
// a multi-valued RDN, keys CN OU O L S C E (other attributes as
// "OID.<dotted>"); a value with a separator, a quote or an outer blank is
// quoted with inner quotes doubled.
std::u16string X500NameText(const X509_NAME* name);
// The values alone, in the same order and with the same separators: the
// text a subject-string search looks in.
std::u16string X500SimpleText(const X509_NAME* name);
// Case-insensitive substring test (Unicode simple case folding).
bool X500ContainsNoCase(const std::u16string& text, const std::u16string& key);
// UTF-8 to UTF-16 and back (invalid sequences become U+FFFD).
std::u16string Utf8ToU16(const std::string& text);
std::string U16ToUtf8(const std::u16string& text);

}  // namespace qp::crypt
