#include "platform/shell/url_handler.h"

#include "platform/shell/process.h"

namespace qp::shell {

int OpenWithDefaultHandler(const std::string& url) {
  Process handler;
  return StartProgram({"xdg-open", url}, &handler);
}

}  // namespace qp::shell
