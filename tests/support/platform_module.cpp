/*
 * Finds the module and the qp-regsvr tool below the directory named by QP_BINARY_DIR, and
 * registers the module by running the tool, where exit status 0 means success.
 */
#include "tests/support/platform_module.h"

#include <cstdlib>
#include <vector>

#include "tests/support/test_support.h"

namespace qp::test {

namespace {

std::string BuildDir() {
  const char* dir = std::getenv("QP_BINARY_DIR");
  return dir ? dir : "";
}

}  // namespace

std::string PlatformModuleFile() { return BuildDir() + "/QuillpostXml.so"; }

bool RegisterPlatformModule(std::string* out) {
  std::vector<std::string> argv = {BuildDir() + "/tools/qp-regsvr", PlatformModuleFile()};
  return RunProgram(argv, "", out) == 0;
}

}  // namespace qp::test
