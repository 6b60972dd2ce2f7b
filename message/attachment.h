// Attachment: one MIME part that is not a body. Holds the part's raw bytes
// (a copy of the host's array, or a range of the block of the Mail that made
// it) and reads its header fields, name and content from them on demand.
#pragma once

#include <memory>
#include <string>

#include "QuillpostObj.h"
#include "base/error_record.h"
#include "frame/com_object.h"
#include "frame/com_ptr.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"
#include "message/attachment_content.h"
#include "message/part_range.h"

class CAttachment : public qp::frame::ComObjectRoot,
                    public qp::frame::IDispatchImpl<IAttachment, &IID_IAttachment>,
                    public qp::frame::SupportErrorInfoImpl<&IID_IAttachment>,
                    public qp::message::IPartRange {
 public:
  CAttachment();
  void* GetInterface(REFIID riid);

  HRESULT STDMETHODCALLTYPE get_Headers(IHeaderCollection** pVal) override;
  HRESULT STDMETHODCALLTYPE SaveAs(BSTR FileName, VARIANT_BOOL Overwrite) override;
  HRESULT STDMETHODCALLTYPE get_Charset(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Content(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE get_ContentID(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_ContentType(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_EncodedContent(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE Init(VARIANT vt, LONG CodePage, LONG Start, LONG Index) override;
  HRESULT STDMETHODCALLTYPE get_StartIndex(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_EncodedContentLen(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_RemoveDoubleDot(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_RemoveDoubleDot(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE InitRange(const std::shared_ptr<const BYTE>& block, size_t offset, size_t length,
                                      LONG CodePage, LONG Start, LONG Index) override;

 private:
  // Reads the header block once per Init.
  void ParseHeaders();
  // The part's header fields as items of a new collection; null when the
  // classes cannot be activated.
  qp::frame::ComPtr<IHeaderCollection> CollectHeaders() const;
  // What Init keeps of every part, whatever holds its bytes.
  void KeepOptions(LONG CodePage, LONG Start, LONG Index);
  void ForgetPart();
  // bytes: std::malloc'd, terminated behind count.
  void TakeCopy(BYTE* bytes, DWORD count);
  bool DecodeContent(qp::message::DecodedBody& body) const;
  HRESULT Fail(DWORD code, const char* label);
  // Terminated behind the part when it is a copy; in place, the header
  // block's blank line lies within the part (see InitRange).
  const char* PartText() const { return reinterpret_cast<const char*>(m_PartData); }

  DWORD m_PartLength = 0;
  std::shared_ptr<const BYTE> m_Block;  // a terminated copy, or the Mail's block
  const BYTE* m_PartData = nullptr;     // the part within m_Block
  bool m_InPlace = false;               // m_PartData is a range of a larger block
  UINT m_CodePage;
  bool m_Parsed = false;
  qp::frame::ComPtr<IHeaderCollection> m_Headers;
  std::string m_HeaderText;
  ErrorRecord m_Error;
  LONG m_StartIndex = 0;
  LONG m_Index = 0;
  std::string m_Name;
  std::string m_ContentType;
  std::string m_ContentID;
  std::string m_Charset;
  bool m_RemoveDoubleDot = false;
};
