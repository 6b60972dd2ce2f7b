// Distinguished names, as OpenSSL holds them, in the platform's text forms.
#pragma once

#include <openssl/types.h>

#include <string>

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

}  // namespace qp::crypt
