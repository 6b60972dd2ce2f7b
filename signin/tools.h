// Tools: file and text helpers for script hosts (text files in a code page,
// files as bytes or base64, byte arrays, listing, creating, renaming and
// removing files and folders, unique names). Names are native paths.
#pragma once

#include <string>

#include "QuillpostObj.h"
#include "base/error_record.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"

class CTools : public qp::frame::ComObjectRoot,
               public qp::frame::IDispatchImpl<ITools, &IID_ITools>,
               public qp::frame::SupportErrorInfoImpl<&IID_ITools> {
 public:
  void* GetInterface(REFIID riid);

  HRESULT STDMETHODCALLTYPE VarToBSTR(VARIANT Var, LONG CodePage, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE CreateFolder(BSTR FolderName) override;
  HRESULT STDMETHODCALLTYPE ExistFile(BSTR FileOrFolderName, LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE RemoveFile(BSTR FileName) override;
  HRESULT STDMETHODCALLTYPE RemoveFolder(BSTR FolderName, LONG Recursive) override;
  HRESULT STDMETHODCALLTYPE GetFiles(BSTR FolderName, VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE ReadTextFile(BSTR FileName, LONG CodePage, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE WriteTextFile(BSTR FileName, BSTR Content, LONG CodePage) override;
  HRESULT STDMETHODCALLTYPE GenFileName(LONG Index, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE BSTRToVar(BSTR Src, LONG CodePage, VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE ReadFileToBase64(BSTR FileName, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE ReadBinaryFile(BSTR FileName, VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE RenameFile(BSTR FileName, BSTR NewName) override;

 private:
  // S_OK for 0; else records the code with its label and raises it.
  HRESULT Result(DWORD code, const char* label);

  ErrorRecord m_Error;
};
