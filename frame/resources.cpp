/*
 * GetResource turns a type name and an id into a pointer to a static descriptor, so callers
 * neither free it nor copy it to keep it. Four resources are constants fixed at compile time; the
 * registry scripts come from a table that Script fills on the first valid request.
 */
#include "frame/resources.h"

#include <array>
#include <cstring>
#include <string_view>

#include "QuillpostObj_classes.h"

namespace qp::frame {
namespace {

constexpr int kFirstScript = 101;
// The range includes both ends, so the table has 131 - 101 + 1 = 31 slots.
constexpr int kLastScript = 131;

constexpr char kModuleName[] = "QuillpostObj";

constexpr char kVersion[] =
    "FileDescription=QuillpostObj ActiveX Object\n"
    "InternalName=QuillpostObj.dll\n"
    "OriginalFilename=QuillpostObj.dll\n"
    "Language=1033\n"
    "CodePage=1252\n";

constexpr char kManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
    "    <security>\n"
    "      <requestedPrivileges>\n"
    "        <requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\n"
    "      </requestedPrivileges>\n"
    "    </security>\n"
    "  </trustInfo>\n"
    "</assembly>\n";

// Text resources: the bytes without the terminator (which follows them).
constexpr QpResource Text(const char* text, size_t length) { return {text, length}; }

const QpResource* Script(int id) {
  if (id < kFirstScript || id > kLastScript) return nullptr;
  // The lambda runs once, and initialisation of a local static is thread-safe. Id 101 lands in
  // slot 0 and id 131 in slot 30.
  static const auto scripts = [] {
    std::array<QpResource, kLastScript - kFirstScript + 1> all{};
    for (int i = kFirstScript; i <= kLastScript; ++i) {
      const char* text = gen::RegistryScript(i);
      // An id inside the range may have no script; its slot keeps null data, which the lookup
      // below reports as no resource.
      all[i - kFirstScript] = {text, text ? std::strlen(text) : 0};
    }
    return all;
  }();
  const QpResource& script = scripts[id - kFirstScript];
  return script.data ? &script : nullptr;
}

}  // namespace

const QpResource* GetResource(const char* type, int id) {
  static constexpr QpResource kTypeLibResource{&gen::kTypeLib, sizeof gen::kTypeLib};
  // Subtracting 1 leaves the terminator out of the length: the 12 letters of the module name
  // occupy 13 bytes.
  static constexpr QpResource kName = Text(kModuleName, sizeof kModuleName - 1);
  static constexpr QpResource kVersionBlock = Text(kVersion, sizeof kVersion - 1);
  static constexpr QpResource kManifestText = Text(kManifest, sizeof kManifest - 1);
  // A string_view must not be built from a null pointer, so this test comes first. The comparisons
  // below are case-sensitive.
  if (!type) return nullptr;
  const std::string_view kind(type);
  if (kind == "REGISTRY") return Script(id);
  if (kind == "TYPELIB" && id == 1) return &kTypeLibResource;
  if (kind == "STRING" && id == 100) return &kName;
  if (kind == "VERSION" && id == 1) return &kVersionBlock;
  if (kind == "MANIFEST" && id == 2) return &kManifestText;
  return nullptr;
}

}  // namespace qp::frame
