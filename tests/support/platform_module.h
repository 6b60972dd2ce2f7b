// The platform module QuillpostXml.so (XML DOM, XML HTTP request) registered
// in the test's platform home with qp-regsvr, as an installer does, so its
// classes are created by ProgID wherever the component's are.
#pragma once

#include <string>

namespace qp::test {

std::string PlatformModuleFile();

// True when qp-regsvr registered the module; out receives its output.
bool RegisterPlatformModule(std::string* out);

}  // namespace qp::test
