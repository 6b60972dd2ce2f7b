// The registry reads activation needs: string default values under
// HKEY_CLASSES_ROOT (the merged machine and per-user view).
#include <memory>
#include <vector>

#include "platform/com/activation.h"
#include "platform/registry/registry.h"

namespace {

struct KeyCloser {
  void operator()(RegKeyObject* key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<RegKeyObject, KeyCloser>;

// One query for the size, one for the data; retried when the value grew in
// between (another thread or process writing the same hive).
bool QueryDefaultString(HKEY key, std::u16string* value) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    std::vector<BYTE> data(size + sizeof(char16_t));
    DWORD got = size;
    LONG rc = RegQueryValueExW(key, nullptr, nullptr, &type, data.data(), &got);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    std::u16string text(got / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), data.data(), text.size() * sizeof(char16_t));
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    *value = std::move(text);
    return true;
  }
  return false;
}

}  // namespace

namespace qp::com {

std::u16string ClassSubkey(REFCLSID clsid, const char16_t* leaf) {
  OLECHAR text[39];
  StringFromGUID2(clsid, text, 39);
  std::u16string subkey = u"CLSID\\";
  subkey += text;
  subkey += u'\\';
  subkey += leaf;
  return subkey;
}

bool ReadClassesRootDefault(const std::u16string& subkey, std::u16string* value) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subkey.c_str(), 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS)
    return false;
  Key key(raw);
  std::u16string text;
  if (!QueryDefaultString(key.get(), &text) || text.empty()) return false;
  *value = std::move(text);
  return true;
}

}  // namespace qp::com
