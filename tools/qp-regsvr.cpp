// qp-regsvr [/u] [/n] [/i[:cmdline]] MODULE
// Registers or removes an in-process module the way regsvr32 does:
//   (none)   DllRegisterServer
//   /u       DllUnregisterServer
//   /i:cmd   DllRegisterServer, then DllInstall(TRUE, cmd)
//   /u /i    DllInstall(FALSE, cmd), then DllUnregisterServer
//   /n /i    DllInstall only
// Prints one line with the result; exit status 0 on success.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/com/activation.h"
#include "platform/com/module.h"

namespace {

// The exit status tells how far the run got: arguments, runtime, loading, entry point, then the
// call itself.
enum Exit { kOk = 0, kBadArguments = 1, kNoRuntime = 2, kNoModule = 3, kNoEntry = 4, kFailed = 5 };

struct Options {
  bool unregister = false;
  bool noRegister = false;
  bool install = false;
  // Empty both without /i and for /i with no text; install tells the two apart.
  std::string installCmd;
  std::string module;
};

void Usage() {
  std::fprintf(stderr, "usage: qp-regsvr [/u] [/n] [/i[:cmdline]] MODULE\n");
}

// Options start with '-', or with '/' when short ("/u", "/i:cmd"), so that
// an absolute path is never taken for one.
bool LooksLikeOption(std::string_view arg) {
  // A lone "-" or "/" is too short for an option and is taken as the module.
  if (arg.size() < 2) return false;
  if (arg[0] == '-') return true;
  // "/u" and "/i:cmd" pass, while "/usr/lib/a.so" does not because its third character is 's'.
  return arg[0] == '/' && (arg.size() == 2 || arg[2] == ':');
}

// Setting bit 0x20 makes an ASCII capital lower case, so /U equals /u. It reads arg[1] and so
// relies on LooksLikeOption having checked the length.
char Letter(std::string_view arg) { return static_cast<char>(arg[1] | 0x20); }

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!LooksLikeOption(arg)) {
      // A second module or an empty argument is a usage error.
      if (!options->module.empty() || arg.empty()) return false;
      options->module = std::string(arg);
    } else if (Letter(arg) == 'u' && arg.size() == 2) {
      options->unregister = true;
    } else if (Letter(arg) == 'n' && arg.size() == 2) {
      options->noRegister = true;
    } else if (Letter(arg) == 'i' && (arg.size() == 2 || arg[2] == ':')) {
      options->install = true;
      // Skips the three characters of "/i:"; the rest may be empty.
      if (arg.size() > 2) options->installCmd = std::string(arg.substr(3));
    } else {
      return false;
    }
  }
  // /n leaves nothing to call without /i.
  return !options->module.empty() && (!options->noRegister || options->install);
}

std::u16string Widen(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = c;
    // extra is the number of continuation bytes that the lead byte announces, and the mask keeps
    // its payload bits. For E2 82 AC extra is 2, cp starts as 2, then becomes 130 and finally
    // 0x20AC.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) cp = c & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < text.size(); ++k, ++i) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    // Above the 16-bit range a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which
    // gives D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// The module, loaded as the runtime loads it: DllMain may refuse.
class LoadedModule {
 public:
  // A bare file name means the file here, not a search of the library path.
  explicit LoadedModule(const std::string& path)
      : handle_(dlopen((path.find('/') == std::string::npos ? "./" + path : path).c_str(),
                       RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) {
      std::fprintf(stderr, "%s\n", dlerror());
      return;
    }
    main_ = reinterpret_cast<DllMainFn>(dlsym(handle_, "DllMain"));
    // DllMain is optional, and a module without one counts as attached.
    attached_ = !main_ || main_(handle_, DLL_PROCESS_ATTACH, nullptr);
  }
  ~LoadedModule() {
    if (!handle_) return;
    // Detach is sent only after a successful attach, and before dlclose, while the code of DllMain
    // is still mapped.
    if (main_ && attached_) main_(handle_, DLL_PROCESS_DETACH, nullptr);
    dlclose(handle_);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool loaded() const { return handle_ && attached_; }
  // Call only when loaded() is true; null means the module has no such symbol.
  void* entry(const char* name) const { return dlsym(handle_, name); }

 private:
  void* handle_;
  DllMainFn main_ = nullptr;
  bool attached_ = false;
};

struct Step {
  const char* name;
  // Selects the function type for the cast in Run, since DllInstall takes two arguments and the
  // others none.
  bool isInstall;
};

int Run(const Options& options, const LoadedModule& module) {
  // Removal runs in the reverse order of registration, so DllInstall comes last when registering
  // and first when unregistering. Parse refuses /n without /i, so at least one step remains.
  Step steps[2];
  int count = 0;
  if (!options.unregister) {
    if (!options.noRegister) steps[count++] = {"DllRegisterServer", false};
    if (options.install) steps[count++] = {"DllInstall", true};
  } else {
    if (options.install) steps[count++] = {"DllInstall", true};
    if (!options.noRegister) steps[count++] = {"DllUnregisterServer", false};
  }
  const std::u16string cmd = Widen(options.installCmd);
  for (int i = 0; i < count; ++i) {
    void* fn = module.entry(steps[i].name);
    if (!fn) {
      std::printf("The module \"%s\" was loaded but the entry-point %s was not found.\n",
                  options.module.c_str(), steps[i].name);
      return kNoEntry;
    }
    HRESULT hr = steps[i].isInstall
                     ? reinterpret_cast<DllInstallFn>(fn)(options.unregister ? FALSE : TRUE, cmd.c_str())
                     : reinterpret_cast<DllRegisterServerFn>(fn)();
    // Stops at the first failure and does not undo a step that already succeeded. FAILED is true
    // only for negative codes, so S_FALSE counts as success.
    if (FAILED(hr)) {
      std::printf("%s in %s failed. Return code was: 0x%08X\n", steps[i].name, options.module.c_str(),
                  static_cast<unsigned>(hr));
      return kFailed;
    }
    // Only the last step reports success, which keeps the output to one line.
    if (i == count - 1) std::printf("%s in %s succeeded.\n", steps[i].name, options.module.c_str());
  }
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) {
    Usage();
    return kBadArguments;
  }
  // CoUninitialize must match a successful initialisation, so this path returns without it.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::printf("The runtime could not be initialised.\n");
    return kNoRuntime;
  }
  int status;
  {
    // The inner block destroys the module, with its detach call and dlclose, before
    // CoUninitialize, so DllMain still finds the runtime up.
    LoadedModule module(options.module);
    if (!module.loaded()) {
      std::printf("The module \"%s\" failed to load.\n", options.module.c_str());
      status = kNoModule;
    } else {
      status = Run(options, module);
    }
  }
  CoUninitialize();
  return status;
}
