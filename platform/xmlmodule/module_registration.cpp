/*
 * Builds one registrar script from the class table and runs it either to install or to remove, so
 * both directions cover the same keys. ModuleFile finds the path of the loaded module, which
 * enters the script through the MODULE replacement and is not pasted into its text.
 */
#include "platform/xmlmodule/module_registration.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "platform/com/oleauto.h"
#include "platform/registry/registrar.h"
#include "platform/sys/codepage.h"
#include "platform/xmlmodule/module_classes.h"

namespace qp::xmlmodule {

namespace {

// The returned count includes the terminator: a GUID in braces has 38 characters, so 39 comes back
// and 38 are kept. A count of 0 means failure and gives an empty text.
std::u16string GuidText(REFGUID guid) {
  OLECHAR text[40] = {};
  int units = StringFromGUID2(guid, text, 40);
  return units > 1 ? std::u16string(text, static_cast<size_t>(units - 1)) : std::u16string();
}

// One class: its CLSID key, then each ProgID key beside it.
std::u16string ClassScript(const ModuleClass& entry) {
  std::u16string clsid = GuidText(*entry.clsid);
  // In registrar scripts NoRemove protects the CLSID key, which other classes share, from removal,
  // while ForceRemove clears the class's own key before writing it anew.
  std::u16string script = u"  NoRemove CLSID\n  {\n    ForceRemove '" + clsid + u"' = s '" +
                          entry.name + u"'\n    {\n      InprocServer32 = s '%MODULE%'\n" +
                          u"      {\n        val ThreadingModel = s 'Apartment'\n      }\n" +
                          u"      ProgID = s '" + entry.progIds[0] + u"'\n    }\n  }\n";
  for (const char16_t* const* progId = entry.progIds; *progId; ++progId) {
    script += u"  ForceRemove '" + std::u16string(*progId) + u"' = s '" + entry.name +
              u"'\n  {\n    CLSID = s '" + clsid + u"'\n  }\n";
  }
  return script;
}

HRESULT RunScript(const std::u16string& moduleFile, bool install) {
  if (moduleFile.empty()) return SELFREG_E_CLASS;
  std::u16string script = u"HKCR\n{\n";
  for (size_t i = 0; i < kModuleClassCount; ++i) script += ClassScript(kModuleClasses[i]);
  script += u"}\n";
  return qp::registry::RunRegistrarScript(script, install, {{u"MODULE", moduleFile}});
}

}  // namespace

std::u16string ModuleFile() {
  Dl_info info{};
  // The address of a function inside this module leads dladdr to the file it was loaded from.
  if (!dladdr(reinterpret_cast<void*>(&ModuleFile), &info) || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  // If the path cannot be resolved, the loader's own spelling is used as it stands.
  const char* path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  // Length -1 makes the count include the terminator, so 1 means an empty path, and the extra unit
  // is popped after the second call.
  int units = sys::MultiByteToWideChar(sys::CP_UTF8, 0, path, -1, nullptr, 0);
  if (units <= 1) return {};
  std::u16string text(static_cast<size_t>(units), u'\0');
  sys::MultiByteToWideChar(sys::CP_UTF8, 0, path, -1, text.data(), units);
  text.pop_back();
  return text;
}

HRESULT RegisterModule(const std::u16string& moduleFile) { return RunScript(moduleFile, true); }

HRESULT UnregisterModule(const std::u16string& moduleFile) { return RunScript(moduleFile, false); }

}  // namespace qp::xmlmodule
