#include "tests/support/cert_trust.h"

#include <cstdlib>

#include "tests/support/test_support.h"

namespace qp::test {

int RunCertStore(const std::vector<std::string>& args, std::string* out) {
  const char* build = std::getenv("QP_BINARY_DIR");
  // The shell only joins the tool's error output to its standard output;
  // the arguments reach the tool as they are.
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1",
                                   std::string(build ? build : ".") + "/tools/qp-certstore"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string ignored;
  return RunProgram(argv, "", out ? out : &ignored);
}

bool TrustCertificate(const std::string& file, std::string* out) { return RunCertStore({"add", file}, out) == 0; }

}  // namespace qp::test
