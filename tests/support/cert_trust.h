// Trust for tests that need their own CA: the build's qp-certstore adds the
// certificate to a store of the test's platform home, as a user would.
#pragma once

#include <string>
#include <vector>

namespace qp::test {

// Runs qp-certstore with args; its exit status, standard output and error
// together in *out.
int RunCertStore(const std::vector<std::string>& args, std::string* out = nullptr);

// Adds the certificate file (PEM or DER) to CurrentUser\Root.
bool TrustCertificate(const std::string& file, std::string* out = nullptr);

}  // namespace qp::test
