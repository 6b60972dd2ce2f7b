#include "frame/module_path.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/sys/codepage.h"

namespace qp::frame {

std::u16string ModulePath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ModulePath), &info) || !info.dli_fname) return {};
  // The loader keeps the name it was given, which may be relative.
  char resolved[PATH_MAX];
  const char* path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  int units = sys::MultiByteToWideChar(sys::CP_UTF8, 0, path, -1, nullptr, 0);
  if (units <= 0) return {};
  std::u16string text(static_cast<size_t>(units), u'\0');
  sys::MultiByteToWideChar(sys::CP_UTF8, 0, path, -1, text.data(), units);
  text.pop_back();
  return text;
}

}  // namespace qp::frame
