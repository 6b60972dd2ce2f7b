// A host built outside the project against the installed tree only: it
// activates QuillpostObj.Mail by ProgID, loads the .eml given on the command
// line and prints its subject, with the installed host header's helpers.
#include <cstdio>

#include "QuillpostHost.h"

static int Read(const char* file) {
  quillpost::ComPtr<IMail> mail;
  HRESULT hr = quillpost::CreateByProgId(u"QuillpostObj.Mail", IID_IMail, &mail);
  quillpost::Bstr path(file), subject;
  if (SUCCEEDED(hr)) hr = mail->LoadFile(path.get(), VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = mail->get_Subject(subject.put());
  if (FAILED(hr)) {
    std::printf("failed: %s\n", quillpost::ErrorText(hr).c_str());
    return 1;
  }
  std::printf("Subject: %s\n", subject.Utf8().c_str());
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2 || FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  int status = Read(argv[1]);
  CoUninitialize();
  return status;
}
