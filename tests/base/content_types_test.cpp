// Content types by extension (fixed table and registry) and back.
#include "base/content_types.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/registry/registry.h"

namespace {

// The extension is compared without regard to case and starts at the last dot, so ".xml" is all
// extension and "a.tar.gz" is judged by ".gz". No extension, an empty one or an unknown one gives
// the octet-stream default.
TEST(ContentTypes, ByExtension) {
  struct Case {
    const char* file;
    const char* type;
  } cases[] = {
      {"photo.JPG", "image/jpeg"},
      {"a.tar.gz", "application/x-gzip"},
      {"README", "application/octet-stream"},
      {"x.ivf", "video/x-ivf"},
      {"mail.eml", "message/rfc822"},
      {"b.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"key.p12", "application/x-pkcs12"},
      {"s.p7s", "application/pkcs7-signature"},
      {"app.exe.config", "application/octet-stream"},  // only the last dot counts
      {".xml", "text/xml"},
      {"z.zip", "application/x-zip-compressed"},
      {"a.unknownext", "application/octet-stream"},
      {"trailingdot.", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetContentTypeByExtension(c.file), c.type) << c.file;
  EXPECT_EQ(GetContentTypeByExtension(nullptr), "application/octet-stream");
}

// This is no inverse of the lookup above: "photo.JPG" gives image/jpeg, but image/jpeg gives
// ".jpe". The type matches in any case, the extension keeps its spelling as in ".IVF", and ".dat"
// answers unknown or null types.
TEST(ContentTypes, ExtensionByType) {
  struct Case {
    const char* type;
    const char* ext;
  } cases[] = {
      {"text/plain", ".txt"},
      {"application/octet-stream", ".aaf"},
      {"image/jpg", ".jpg"},
      {"image/jpeg", ".jpe"},
      {"application/x-unknown", ".dat"},
      {"TEXT/HTML", ".htm"},
      {"message/rfc822", ".eml"},
      {"text/xml", ".xml"},
      {"video/x-ivf", ".IVF"},
      {"application/x-zip-compressed", ".zip"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetExtensionByContentType(c.type), c.ext) << c.type;
  EXPECT_EQ(GetExtensionByContentType(nullptr), ".dat");
}

void RegisterType(const char16_t* key, const char16_t* type) {
  HKEY handle = nullptr;
  // A failed assertion leaves this helper, so the null handle is not used further down.
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
      ERROR_SUCCESS);
  // REG_SZ sizes are in bytes and include the terminator: the 28 characters of the type used below
  // give (28 + 1) * 2 = 58.
  const DWORD bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(type) + 1) * 2);
  EXPECT_EQ(RegSetValueExW(handle, u"Content Type", 0, REG_SZ, reinterpret_cast<const BYTE*>(type),
                           bytes),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

TEST(ContentTypes, ByRegistry) {
  RegisterType(u"Software\\Classes\\.qpzz", u"application/x-quillpost-test");
  // The key was registered in lower case, so this upper-case name also proves that the lookup
  // ignores case.
  EXPECT_EQ(GetContentTypeByRegistry("file.QPZZ"), "application/x-quillpost-test");
  EXPECT_EQ(GetContentTypeByRegistry("noextension"), "application/octet-stream");
  EXPECT_EQ(GetContentTypeByRegistry("a.qpnothere"), "application/octet-stream");
  EXPECT_EQ(GetContentTypeByRegistry(nullptr), "application/octet-stream");
  // The file is not present on every system, so the check runs only where it can be read.
  if (access("/etc/mime.types", R_OK) == 0) {
    // Unregistered extensions are answered from the system's mime.types.
    EXPECT_EQ(GetContentTypeByRegistry("report.pdf"), "application/pdf");
  }
}

}  // namespace
