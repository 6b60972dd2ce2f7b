// qp-reg: looks at and edits the platform registry.
//   qp-reg query KEY [VALUE]        the key's values, or one value's data
//   qp-reg dump KEY                 the key and everything below it
//   qp-reg set KEY NAME TYPE DATA   TYPE: REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY
//   qp-reg delete KEY               the key and everything below it
// KEY starts with a root: HKCR, HKCU, HKLM or their long names
// (HKEY_CLASSES_ROOT\CLSID\{...}). An empty NAME or VALUE is the default
// value. Exit status: 0 done, 1 not found, 2 usage, 3 any other failure.
#include <strings.h>
#include <unicode/ustring.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace {

// These numbers are the exit status that scripts see, so keep them fixed.
enum Exit { kOk = 0, kNotFound = 1, kUsage = 2, kFailed = 3 };

// unique_ptr calls this only for a non-null key. Code below wraps a handle only after the open or
// create call succeeded.
struct KeyCloser {
  void operator()(RegKeyObject* key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<RegKeyObject, KeyCloser>;

// UTF-16 never needs more units than UTF-8 has bytes, so the text's size plus a terminator is
// always enough: "é" is two bytes but one unit. Malformed input becomes U+FFFD instead of failing,
// and a conversion error gives an empty string.
std::u16string Wide(const std::string& text) {
  std::u16string out(text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                       &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  return out;
}

// The reverse of Wide. One UTF-16 unit takes at most 3 bytes of UTF-8, and a surrogate pair takes
// 4 for its two units, so three bytes per unit plus a terminator suffice.
std::string Narrow(std::u16string_view text) {
  std::string out(text.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                     0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  return out;
}

// Turns a registry result into an exit status. Success prints nothing, and only
// ERROR_FILE_NOT_FOUND becomes kNotFound; every other error is kFailed.
int Report(LONG rc, const std::string& what) {
  if (rc == ERROR_SUCCESS) return kOk;
  std::fprintf(stderr, "qp-reg: %s: %s (error %d)\n", what.c_str(),
               rc == ERROR_FILE_NOT_FOUND ? "not found" : "failed", static_cast<int>(rc));
  return rc == ERROR_FILE_NOT_FOUND ? kNotFound : kFailed;
}

struct KeyName {
  // One of the predefined roots, not a handle opened here, so it is never put in a Key or closed.
  HKEY root = nullptr;
  std::string rootName;  // long form, for output
  std::u16string subkey;
};

bool ParseKey(const std::string& text, KeyName* key) {
  static const struct {
    const char* shortName;
    const char* longName;
    HKEY root;
  } kRoots[] = {{"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}};
  // "HKCU\Software" splits into the root "HKCU" and the subkey "Software". Without a backslash cut
  // is npos, substr takes the whole text, and the empty subkey stands for the root itself.
  size_t cut = text.find('\\');
  std::string root = text.substr(0, cut);
  for (const auto& entry : kRoots) {
    if (strcasecmp(root.c_str(), entry.shortName) == 0 ||
        strcasecmp(root.c_str(), entry.longName) == 0) {
      key->root = entry.root;
      key->rootName = entry.longName;
      key->subkey = cut == std::string::npos ? u"" : Wide(text.substr(cut + 1));
      return true;
    }
  }
  return false;
}

// Text for the data of one value. The stored size decides as well as the type: a REG_DWORD of two
// bytes, 01 00, is not read as a number but printed as hex, "0100".
std::string FormatData(DWORD type, const std::vector<BYTE>& data) {
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // The byte count is halved and rounded down, so 5 bytes give two units and the odd byte is
    // ignored. Copying also avoids reading the byte buffer through a wider pointer.
    std::u16string text(data.size() / 2, u'\0');
    std::memcpy(text.data(), data.data(), text.size() * 2);
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return Narrow(text);
  }
  char buffer[16];
  if (type == REG_DWORD && data.size() == 4) {
    DWORD number = 0;
    std::memcpy(&number, data.data(), 4);
    std::snprintf(buffer, sizeof buffer, "0x%08x", static_cast<unsigned>(number));
    return buffer;
  }
  std::string hex;
  for (BYTE b : data) {
    std::snprintf(buffer, sizeof buffer, "%02x", b);
    hex += buffer;
  }
  return hex;
}

const char* TypeName(DWORD type) {
  switch (type) {
    case REG_SZ:
      return "REG_SZ";
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case REG_DWORD:
      return "REG_DWORD";
    default:
      // Covers every type not listed, in step with FormatData, which shows them as hex.
      return "REG_BINARY";
  }
}

// Each value takes two calls with the same index: the first learns the size of the data, the
// second fetches name and data. Running out of items is the normal end and is reported as success.
LONG PrintValues(HKEY key) {
  for (DWORD index = 0;; ++index) {
    // This buffer takes 32 KB of stack. Dump calls PrintValues before it descends, so the cost
    // does not multiply with the depth of the tree.
    char16_t name[16384];
    DWORD chars = 16384, type = 0, size = 0;
    LONG rc = RegEnumValueW(key, index, name, &chars, nullptr, &type, nullptr, &size);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<BYTE> data(size);
    // chars goes in as the capacity and comes back as the length of the name. Without this reset
    // the second call would see a buffer only as long as the name, with no room for its
    // terminator.
    chars = 16384;
    rc = RegEnumValueW(key, index, name, &chars, nullptr, &type, data.data(), &size);
    if (rc != ERROR_SUCCESS) return rc;
    data.resize(size);
    // A name of length zero is the key's default value, shown as "@".
    std::printf("%s = %s %s\n", chars ? Narrow(std::u16string_view(name, chars)).c_str() : "@",
                TypeName(type), FormatData(type, data).c_str());
  }
}

// Walks depth first: the key's own values, then each subkey with everything below it. path is only
// for the output; the keys are opened relative to their parent.
LONG Dump(HKEY key, const std::string& path) {
  std::printf("[%s]\n", path.c_str());
  LONG rc = PrintValues(key);
  // rc carries the result of PrintValues or of the last subtree, so an error at any depth ends the
  // whole walk and reaches Query.
  for (DWORD index = 0; rc == ERROR_SUCCESS; ++index) {
    char16_t name[256];
    DWORD chars = 256;
    rc = RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    HKEY raw = nullptr;
    rc = RegOpenKeyExW(key, name, 0, KEY_READ, &raw);
    if (rc != ERROR_SUCCESS) return rc;
    // Closed at the end of each round, so only the keys on the current path are open at once.
    Key child(raw);
    rc = Dump(child.get(), path + "\\" + Narrow(std::u16string_view(name, chars)));
  }
  return rc;
}

int Query(const KeyName& name, const char* value, bool dump) {
  HKEY raw = nullptr;
  std::string path = name.rootName + (name.subkey.empty() ? "" : "\\" + Narrow(name.subkey));
  LONG rc = RegOpenKeyExW(name.root, name.subkey.c_str(), 0, KEY_READ, &raw);
  if (rc != ERROR_SUCCESS) return Report(rc, path);
  Key key(raw);
  if (dump) return Report(Dump(key.get(), path), path);
  if (!value) {
    std::printf("[%s]\n", path.c_str());
    return Report(PrintValues(key.get()), path);
  }
  std::u16string valueName = Wide(value);
  DWORD type = 0, size = 0;
  // Asks for the type and size first. A missing value ends as kNotFound with the value's name in
  // the message.
  rc = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size);
  std::vector<BYTE> data(size);
  if (rc == ERROR_SUCCESS)
    rc = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, data.data(), &size);
  if (rc != ERROR_SUCCESS) return Report(rc, path + " " + value);
  data.resize(size);
  std::printf("%s\n", FormatData(type, data).c_str());
  return kOk;
}

// Converts the command line's TYPE and DATA to the bytes to store. False means a type not known
// here or data that does not fit it.
bool ParseData(const std::string& typeName, const std::string& text, DWORD* type,
               std::vector<BYTE>* data) {
  if (strcasecmp(typeName.c_str(), "REG_SZ") == 0 ||
      strcasecmp(typeName.c_str(), "REG_EXPAND_SZ") == 0) {
    *type = strcasecmp(typeName.c_str(), "REG_SZ") == 0 ? REG_SZ : REG_EXPAND_SZ;
    std::u16string wide = Wide(text);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(wide.c_str());
    // The terminator is stored with the string, as the registry expects: "ab" becomes (2 + 1) * 2
    // = 6 bytes.
    data->assign(bytes, bytes + (wide.size() + 1) * 2);
    return true;
  }
  if (strcasecmp(typeName.c_str(), "REG_DWORD") == 0) {
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the prefix into account, so "16", "0x10" and "020" all give 16.
    unsigned long long number = std::strtoull(text.c_str(), &end, 0);
    // strtoull accepts a minus sign and wraps the number, and reads an empty string as 0, so both
    // are tested separately. *end catches trailing text, as in "12x".
    if (text.empty() || text[0] == '-' || *end || errno || number > 0xFFFFFFFFull) return false;
    *type = REG_DWORD;
    DWORD value = static_cast<DWORD>(number);
    data->resize(4);
    std::memcpy(data->data(), &value, 4);
    return true;
  }
  // An odd number of digits falls through to false. Empty DATA is valid and gives a value with no
  // bytes.
  if (strcasecmp(typeName.c_str(), "REG_BINARY") == 0 && text.size() % 2 == 0) {
    *type = REG_BINARY;
    for (size_t i = 0; i < text.size(); i += 2) {
      char* end = nullptr;
      std::string pair = text.substr(i, 2);
      long b = std::strtol(pair.c_str(), &end, 16);
      // strtol would skip a leading blank and accept a sign, so " 1" or "-1" would pass without
      // the isxdigit test. *end catches a bad second character, as in "1g".
      if (*end || !isxdigit(static_cast<unsigned char>(pair[0]))) return false;
      data->push_back(static_cast<BYTE>(b));
    }
    return true;
  }
  return false;
}

int Set(const KeyName& name, const char* valueName, const char* typeName, const char* text) {
  DWORD type = 0;
  std::vector<BYTE> data;
  // Parsed before the key is created, so a bad TYPE or DATA leaves no new key behind.
  if (!ParseData(typeName, text, &type, &data)) {
    std::fprintf(stderr, "qp-reg: bad TYPE or DATA\n");
    return kUsage;
  }
  HKEY raw = nullptr;
  LONG rc = RegCreateKeyExW(name.root, name.subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &raw, nullptr);
  if (rc != ERROR_SUCCESS) return Report(rc, Narrow(name.subkey));
  Key key(raw);
  std::u16string wideName = Wide(valueName);
  rc = RegSetValueExW(key.get(), wideName.c_str(), 0, type, data.data(),
                      static_cast<DWORD>(data.size()));
  return Report(rc, Narrow(name.subkey) + " " + valueName);
}

int Delete(const KeyName& name) {
  // An empty subkey would direct the tree deletion at the root itself.
  if (name.subkey.empty()) {
    std::fprintf(stderr, "qp-reg: a root key cannot be deleted\n");
    return kUsage;
  }
  return Report(RegDeleteTreeW(name.root, name.subkey.c_str()), Narrow(name.subkey));
}

int Usage() {
  std::fprintf(stderr,
               "usage: qp-reg query KEY [VALUE]\n"
               "       qp-reg dump KEY\n"
               "       qp-reg set KEY NAME TYPE DATA\n"
               "       qp-reg delete KEY\n"
               "KEY: HKCR|HKCU|HKLM[\\subkey...]; TYPE: REG_SZ, REG_EXPAND_SZ, REG_DWORD, "
               "REG_BINARY\n");
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  KeyName key;
  if (!ParseKey(argv[2], &key)) return Usage();
  // An empty VALUE argument is not the same as none: "" asks for the default value, while nullptr
  // lists them all.
  if (command == "query" && argc <= 4) return Query(key, argc == 4 ? argv[3] : nullptr, false);
  if (command == "dump" && argc == 3) return Query(key, nullptr, true);
  if (command == "set" && argc == 6) return Set(key, argv[3], argv[4], argv[5]);
  if (command == "delete" && argc == 3) return Delete(key);
  return Usage();
}
