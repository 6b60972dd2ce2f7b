// A host built outside the project against the installed tree only: it
// activates QuillpostObj.Mail by ProgID, loads the .eml given on the command
// line and prints its subject.
#include <cstdio>
#include <string>

#include "QuillpostObj.h"
#include "platform/com/activation.h"

static std::string Narrow(BSTR text) {
  std::string out;
  for (UINT i = 0; text && i < SysStringLen(text); ++i) {
    char16_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

static int Read(const char* file) {
  CLSID clsid{};
  IMail* mail = nullptr;
  HRESULT hr = CLSIDFromProgID(u"QuillpostObj.Mail", &clsid);
  if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IMail, reinterpret_cast<void**>(&mail));
  if (FAILED(hr)) {
    std::printf("activation failed: 0x%08X\n", static_cast<unsigned>(hr));
    return 1;
  }
  std::u16string name;
  for (const char* p = file; *p; ++p) name += static_cast<char16_t>(static_cast<unsigned char>(*p));
  BSTR path = SysAllocString(name.c_str());
  BSTR subject = nullptr;
  hr = mail->LoadFile(path, VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = mail->get_Subject(&subject);
  if (SUCCEEDED(hr)) std::printf("Subject: %s\n", Narrow(subject).c_str());
  else std::printf("reading failed: 0x%08X\n", static_cast<unsigned>(hr));
  SysFreeString(subject);
  SysFreeString(path);
  mail->Release();
  return FAILED(hr) ? 1 : 0;
}

int main(int argc, char** argv) {
  if (argc != 2 || FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  int status = Read(argv[1]);
  CoUninitialize();
  return status;
}
