// What client tests list and pass back: the MailInfo objects of a
// GetMailInfos array, and an Imap4Folder naming a server path.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "platform/com/oleauto.h"
#include "tests/support/test_support.h"

namespace qp::test {

// The MailInfo of each item of a VT_ARRAY | VT_VARIANT listing.
inline std::vector<qp::frame::ComPtr<IMailInfo>> MailInfosOf(const VARIANT& array) {
  std::vector<qp::frame::ComPtr<IMailInfo>> infos;
  LONG upper = -1;
  SafeArrayGetUBound(array.parray, 1, &upper);
  VARIANT* items = nullptr;
  SafeArrayAccessData(array.parray, reinterpret_cast<void**>(&items));
  for (LONG i = 0; i <= upper; ++i) {
    infos.emplace_back();
    items[i].pdispVal->QueryInterface(IID_IMailInfo, infos.back().put_void());
  }
  SafeArrayUnaccessData(array.parray);
  return infos;
}

// GetMailInfos' status; what it listed goes to infos (nothing unless it
// returned an array).
inline HRESULT ListMailInfos(IMailClient* client, std::vector<qp::frame::ComPtr<IMailInfo>>* infos) {
  VARIANT v;
  VariantInit(&v);
  HRESULT hr = client->GetMailInfos(&v);
  if (v.vt == (VT_ARRAY | VT_VARIANT)) *infos = MailInfosOf(v);
  VariantClear(&v);
  return hr;
}

inline qp::frame::ComPtr<IImap4Folder> Imap4FolderAt(const char* serverPath) {
  qp::frame::ComPtr<IImap4Folder> folder;
  EXPECT_EQ(CoCreateInstance(CLSID_Imap4Folder, nullptr, CLSCTX_ALL, IID_IImap4Folder, folder.put_void()), S_OK);
  BSTR path = SysAllocString(U16(serverPath).c_str());
  folder->put_ServerPath(path);
  SysFreeString(path);
  return folder;
}

}  // namespace qp::test
