/*
 * Gives a COM host file, folder and text conversion helpers. The methods follow one path: check
 * the arguments, turn the BSTR name into a UTF-8 path, call the file functions, and pass their
 * error code to Result, which records it in m_Error under a label naming the argument. Output
 * values are reset before the work starts, so a reported failure leaves them empty. A null output
 * pointer gives E_POINTER without going through Result.
 */
#include "signin/tools.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/base64.h"
#include "base/byte_variant.h"
#include "base/string_convert.h"
#include "platform/core/win_errors.h"
#include "platform/sys/time.h"
#include "signin/file_bytes.h"
#include "signin/file_ops.h"
#include "signin/file_search.h"
#include "signin/system_paths.h"

namespace {

constexpr const char* kFolderName = "[FolderName]";
constexpr const char* kFileName = "[FileName]";
constexpr const char* kFileOrFolderName = "[FileOrFolderName]";

std::string NativePath(BSTR name) { return BstrToString(name, 65001); }

// Bytes up to their first NUL as a new BSTR of the code page.
BSTR TextOfBytes(const std::string& bytes, LONG codePage) {
  return StringToBstr(bytes.c_str(), static_cast<UINT>(codePage));
}

// Builds a VARIANT array of VARIANTs that hold BSTRs, not an array of plain BSTRs. No names give
// an array of zero elements; if the array cannot be created, the result stays VT_EMPTY.
VARIANT ArrayOfNames(const std::vector<std::string>& names) {
  VARIANT out;
  VariantInit(&out);
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(names.size()));
  if (!array) return out;
  for (LONG i = 0; i < static_cast<LONG>(names.size()); ++i) {
    VARIANT name;
    VariantInit(&name);
    V_VT(&name) = VT_BSTR;
    name.bstrVal = StringToBstr(names[i].c_str(), 65001);
    SafeArrayPutElement(array, &i, &name);
    // SafeArrayPutElement stores its own copy, so the local string is released on each pass.
    VariantClear(&name);
  }
  V_VT(&out) = VT_ARRAY | VT_VARIANT;
  out.parray = array;
  return out;
}

}  // namespace

void* CTools::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  return ErrorInfoInterface(riid);
}

// Code 0 means success and leaves m_Error alone. Other codes are stored with their label before
// ReportError, whose HRESULT the caller returns.
HRESULT CTools::Result(DWORD code, const char* label) {
  if (code == 0) return S_OK;
  m_Error.SetNativeError(code, label);
  return m_Error.ReportError(CLSID_Tools);
}

HRESULT CTools::VarToBSTR(VARIANT Var, LONG CodePage, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  BYTE* bytes = nullptr;
  DWORD count = 0;
  // A value that yields no bytes is not an error: the result stays a null BSTR with S_OK.
  if (!VariantToBytes(&Var, &bytes, &count)) return S_OK;
  *pVal = StringToBstr(reinterpret_cast<const char*>(bytes), static_cast<UINT>(CodePage));
  std::free(bytes);
  return S_OK;
}

HRESULT CTools::CreateFolder(BSTR FolderName) {
  if (!FolderName) return Result(ERROR_INVALID_PARAMETER, kFolderName);
  const std::string path = NativePath(FolderName);
  // A name already present counts as success, so a host may call this each time it starts.
  if (qp::signin::NameExists(path)) return S_OK;
  return Result(qp::signin::MakeFolder(path), kFolderName);
}

HRESULT CTools::ExistFile(BSTR FileOrFolderName, LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  if (!FileOrFolderName) return Result(ERROR_INVALID_PARAMETER, kFileOrFolderName);
  *pVal = qp::signin::NameExists(NativePath(FileOrFolderName)) ? 1 : 0;
  return S_OK;
}

HRESULT CTools::RemoveFile(BSTR FileName) {
  if (!FileName) return Result(ERROR_INVALID_PARAMETER, kFileName);
  return Result(qp::signin::RemoveFileAt(NativePath(FileName)), kFileName);
}

// The system path check comes first, ahead of the existence check and of anything that deletes. A
// folder that is not there counts as removed.
HRESULT CTools::RemoveFolder(BSTR FolderName, LONG Recursive) {
  if (!FolderName) return Result(ERROR_INVALID_PARAMETER, kFolderName);
  const std::string path = NativePath(FolderName);
  if (qp::signin::IsSystemPath(path)) return Result(ERROR_ACCESS_DENIED, kFolderName);
  if (!qp::signin::NameExists(path)) return S_OK;
  // Only VARIANT_TRUE, which is -1, empties the folder first; 1 does not count as true here.
  if (Recursive == VARIANT_TRUE) qp::signin::EmptyFolderTree(path);
  return Result(qp::signin::RemoveEmptyFolder(path), kFolderName);
}

HRESULT CTools::GetFiles(BSTR FolderName, VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  // VariantInit does not free what the variant held, so the caller must pass one that owns
  // nothing.
  VariantInit(pVal);
  if (!FolderName) return Result(ERROR_INVALID_PARAMETER, kFolderName);
  *pVal = ArrayOfNames(qp::signin::ListFiles(NativePath(FolderName)));
  return S_OK;
}

HRESULT CTools::ReadTextFile(BSTR FileName, LONG CodePage, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (!FileName) return Result(ERROR_INVALID_PARAMETER, kFileName);
  std::string bytes;
  if (DWORD code = qp::signin::ReadFileBytes(NativePath(FileName), true, &bytes)) return Result(code, kFileName);
  // The UTF-8 byte order mark is dropped only when the caller reads as UTF-8; under other code
  // pages these three bytes stay in the text. A file shorter than three bytes simply does not
  // match.
  if (CodePage == 65001 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  *pVal = TextOfBytes(bytes, CodePage);
  return S_OK;
}

HRESULT CTools::WriteTextFile(BSTR FileName, BSTR Content, LONG CodePage) {
  if (!FileName) return Result(ERROR_INVALID_PARAMETER, kFileName);
  const std::string bytes = WStringToMultiByte(Content, static_cast<UINT>(CodePage));
  return Result(qp::signin::WriteFileBytes(NativePath(FileName), bytes), kFileName);
}

// The local time, down to the millisecond, is followed by Index without padding: 14:07:09.042 with
// Index 3 ends in "1407090423". Calls within the same millisecond need different Index values to
// get different names.
HRESULT CTools::GenFileName(LONG Index, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  SYSTEMTIME now = {};
  qp::sys::GetLocalTime(&now);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d%d", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, static_cast<int>(Index));
  *pVal = StringToBstr(text, 65001);
  return S_OK;
}

HRESULT CTools::BSTRToVar(BSTR Src, LONG CodePage, VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  VariantInit(pVal);
  const std::string bytes = WStringToMultiByte(Src, static_cast<UINT>(CodePage));
  BytesToVariant(bytes.data(), static_cast<LONG>(bytes.size()), pVal);
  return S_OK;
}

HRESULT CTools::ReadFileToBase64(BSTR FileName, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (!FileName) return Result(ERROR_INVALID_PARAMETER, kFileName);
  std::string bytes;
  if (DWORD code = qp::signin::ReadFileBytes(NativePath(FileName), false, &bytes)) return Result(code, kFileName);
  char* text = nullptr;
  Base64Encode(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()), &text, true, 76, "\r\n");
  *pVal = StringToBstr(text ? text : "", 65001);
  std::free(text);
  return S_OK;
}

HRESULT CTools::ReadBinaryFile(BSTR FileName, VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  // Set to VT_EMPTY first, so a failed read leaves the host a valid variant.
  VariantInit(pVal);
  if (!FileName) return Result(ERROR_INVALID_PARAMETER, kFileName);
  std::string bytes;
  if (DWORD code = qp::signin::ReadFileBytes(NativePath(FileName), true, &bytes)) return Result(code, kFileName);
  BytesToVariant(bytes.data(), static_cast<LONG>(bytes.size()), pVal);
  return S_OK;
}

HRESULT CTools::RenameFile(BSTR FileName, BSTR NewName) {
  // Either name missing is reported under the one label.
  if (!FileName || !NewName) return Result(ERROR_INVALID_PARAMETER, kFileName);
  const std::string from = NativePath(FileName);
  // IsSystemPath judges the resolved path, so "/tmp/x/../../etc/hosts" is refused as well when
  // /tmp/x is an ordinary folder.
  if (qp::signin::IsSystemPath(from)) return Result(ERROR_ACCESS_DENIED, kFileName);
  return Result(qp::signin::RenamePath(from, NativePath(NewName)), kFileName);
}
