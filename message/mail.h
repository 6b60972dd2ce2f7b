// Mail: one message kept as its raw bytes, an automation view over the MIME
// core. The header level and the body level are read from those bytes on
// first need, each once per load; text becomes UTF-16 only on the way out.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QuillpostObj.h"
#include "base/error_record.h"
#include "frame/com_object.h"
#include "frame/com_ptr.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"
#include "message/attachment_content.h"
#include "message/mail_block_load.h"
#include "message/message_header.h"
#include "message/mime_message.h"
#include "message/shared_bytes.h"

namespace qp::outlook {
struct MsgRecord;
class TnefReader;
struct MsgOutAttachment;
}

class CMail : public qp::frame::ComObjectRoot,
              public qp::frame::IDispatchImpl<IMail, &IID_IMail>,
              public qp::frame::SupportErrorInfoImpl<&IID_IMail>,
              public qp::message::IMailBlockLoad {
 public:
  CMail();
  ~CMail();
  void* GetInterface(REFIID riid);

  HRESULT STDMETHODCALLTYPE Load(VARIANT data) override;
  HRESULT STDMETHODCALLTYPE LoadBlock(BYTE* bytes, DWORD count) override;
  HRESULT STDMETHODCALLTYPE get_Content(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE SaveAs(BSTR FileName, VARIANT_BOOL Overwrite) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE Decrypt(ICertificate* Cert, IMail** pVal) override;
  HRESULT STDMETHODCALLTYPE GetReport(IMailReport** pVal) override;
  HRESULT STDMETHODCALLTYPE LoadFile(BSTR FileName, VARIANT_BOOL LateLoadBody) override;
  HRESULT STDMETHODCALLTYPE ParseTNEF(VARIANT data, VARIANT_BOOL IncludeRTFBody, VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE RemoveAttachment(IAttachment* Att) override;
  HRESULT STDMETHODCALLTYPE VerifySignature(ICertificate** pVal) override;
  HRESULT STDMETHODCALLTYPE get_Attachments(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE get_BodyHeaders(IHeaderCollection** pVal) override;
  HRESULT STDMETHODCALLTYPE get_Cc(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE get_From(IMailAddress** pVal) override;
  HRESULT STDMETHODCALLTYPE get_Headers(IHeaderCollection** pVal) override;
  HRESULT STDMETHODCALLTYPE get_HtmlBody(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_IsEncrypted(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE get_IsReport(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE get_IsSigned(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE get_OriginalBodyFormat(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Priority(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_ReceivedDate(DATE* pVal) override;
  HRESULT STDMETHODCALLTYPE get_ReplyTo(IMailAddress** pVal) override;
  HRESULT STDMETHODCALLTYPE get_SentDate(DATE* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Subject(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Tag(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Tag(VARIANT newVal) override;
  HRESULT STDMETHODCALLTYPE get_TextBody(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_To(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Bcc(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE UpdateHeader() override;
  HRESULT STDMETHODCALLTYPE get_ToAddr(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE get_RemoveDoubleDot(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_RemoveDoubleDot(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE Html2Text(BSTR Html, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Version(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE RTFToHTML(VARIANT RTFData, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE DecodeTNEF() override;
  HRESULT STDMETHODCALLTYPE LoadOMSG(VARIANT MsgData) override;
  HRESULT STDMETHODCALLTYPE TNEFToMail(VARIANT TNEFData, IMail** pVal) override;
  HRESULT STDMETHODCALLTYPE LoadOMSGFile(BSTR FileName) override;
  HRESULT STDMETHODCALLTYPE DecodeTNEFEx() override;
  HRESULT STDMETHODCALLTYPE get_HasAlternativeBody(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE SaveAsOMSG(BSTR FileName, VARIANT_BOOL Overwrite, VARIANT_BOOL Unsent) override;
  HRESULT STDMETHODCALLTYPE get_ToList(IAddressCollection** pVal) override;
  HRESULT STDMETHODCALLTYPE get_CcList(IAddressCollection** pVal) override;
  HRESULT STDMETHODCALLTYPE get_BccList(IAddressCollection** pVal) override;
  HRESULT STDMETHODCALLTYPE get_AttachmentList(IAttachmentCollection** pVal) override;
  HRESULT STDMETHODCALLTYPE get_IsDetectHtmlCharset(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_IsDetectHtmlCharset(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE Update() override;

  // The two parse levels; each runs once per load.
  void ParseHeaders();
  void ParseBody();

  // How often each level really ran since creation (lazy parsing is
  // observable without timing).
  unsigned HeaderParseRuns() const { return m_HeaderRuns; }
  unsigned BodyParseRuns() const { return m_BodyRuns; }

 private:
  using AddressArray = std::vector<qp::frame::ComPtr<IMailAddress>>;

  HRESULT Fail(DWORD code, const char* label);

  // Outlook .msg (mail_outlook.cpp): the MIME text made from the message
  // becomes the raw message the parsers read, while Content and SaveAs hand
  // out the .msg bytes until a member rewrites the message (and clears it).
  HRESULT LoadOutlook(BYTE* bytes, DWORD count);
  void TakeOutlookRecipients(const qp::outlook::MsgRecord& record);
  // Writing one (mail_outlook_save*.cpp): the record filled from this
  // message, as its getters present it.
  void FillOutlookRecord(qp::outlook::MsgRecord& record, VARIANT_BOOL unsent);
  void FillOutlookRecipients(qp::outlook::MsgRecord& record);
  void FillOutlookAttachments(std::vector<qp::outlook::MsgOutAttachment>& attachments);
  const BYTE* ContentBytes() const { return m_OutlookBytes ? m_OutlookBytes.get() : m_Raw.get(); }
  DWORD ContentLength() const { return m_OutlookBytes ? m_OutlookLength : m_RawLength; }
  static qp::frame::ComPtr<IMailAddress> NewAddress(const qp::message::Mailbox& box);
  bool TakeRaw(BYTE* bytes, DWORD count);
  // The end of Load and LoadBlock: the bytes (std::malloc'd) become the message.
  HRESULT TakeLoaded(BYTE* bytes, DWORD count);
  HRESULT LoadLateBody();

  // TNEF streams as Internet mail (mail_tnef*.cpp). depth counts the
  // embedded items around the one being converted.
  std::string MapiItemToMime(const std::string& partText, const BYTE* bytes, int32_t length, bool nested,
                             bool withHeaders, int depth);
  bool DecodeTnefInput(qp::outlook::TnefReader& reader, const std::string& partText, const BYTE* bytes,
                       int32_t length);
  std::string MixedLevel(qp::outlook::TnefReader& reader, const std::string& related, const std::string& vcard,
                         int depth);
  std::string ConvertedTnefAttachment();
  // The meeting lines and calendar of the item; returns its method.
  std::string MeetingLinesFor(qp::outlook::TnefReader& reader);
  // Attendee and organizer lines from the Mail's own addresses (none when
  // its headers were never parsed).
  std::string MeetingResponseLines(const std::string& messageClass);
  std::string MeetingOrganizerLine(const std::string& method);
  // The vCard of a contact item; empty for other items.
  std::string ContactCardFor(qp::outlook::TnefReader& reader, const std::string& note);

  // Header level (mail_headers.cpp): the companions of the fields.
  void MakeHeaderObjects();
  void TakeAddressField(const qp::message::HeaderEntry& entry);
  qp::frame::ComPtr<IMailAddress> AddressOf(std::string_view text, UINT codePage) const;

  // Body level (mail_body.cpp).
  void MakeAttachments();
  // The part of the raw bytes at offset as the attachment's bytes.
  HRESULT InitAttachment(IAttachment* attachment, size_t offset, size_t length, LONG index) const;
  bool UuToMime();

  qp::frame::ComPtr<IAddressCollection> ListOf(const AddressArray& array,
                                               qp::frame::ComPtr<IAddressCollection>& cache);
  qp::frame::ComPtr<IHeaderCollection> CollectionOf(std::string_view headerText) const;
  // The text body as UTF-8 (empty before the body level).
  const std::string& TextBodyUtf8();
  HRESULT AddressesOut(const AddressArray& array, VARIANT* pVal);
  std::string HeaderField(const char* name) const;
  bool HeaderField(const char* name, std::string& value) const;
  std::string_view RawView() const { return {RawText(), m_RawLength}; }

  // S/MIME (smime_*.cpp).
  bool ProbeEnveloped();
  bool ProbeSigned();
  HRESULT VerifyDetachedSignature(ICertificate** pVal);
  bool AttachmentBytes(size_t index, std::vector<BYTE>& bytes) const;
  std::string OuterFieldPrefix(const char* inner, size_t size) const;
  void LoadText(IMail* target, const std::string& text);

  // Reports (report_*.cpp).
  qp::frame::ComPtr<IHeaderCollection> GetOriginalHeaders();

  const char* RawText() const { return reinterpret_cast<const char*>(m_Raw.get()); }

  ErrorRecord m_Error;
  DWORD m_RawLength = 0;
  qp::message::SharedBytes m_Raw;  // attachments made of it share it
  qp::message::OwnedBytes m_OutlookBytes;  // a loaded .msg file, as given
  DWORD m_OutlookLength = 0;
  UINT m_CodePage;
  qp::message::MessageHeader m_Header;  // views into m_Raw
  std::unique_ptr<qp::message::MimeMessage> m_Mime;
  bool m_RemoveDoubleDot = false;
  bool m_HasAlternativeBody = false;
  std::string m_FileName;
  bool m_WholeLoaded = true;
  bool m_HeadersParsed = false;
  bool m_BodyParsed = false;
  bool m_DetectHtmlCharset = false;
  LONG m_OriginalBodyFormat = 0;
  qp::frame::ComPtr<IHeaderCollection> m_Headers;
  qp::frame::ComPtr<IHeaderCollection> m_BodyHeaders;
  qp::frame::ComPtr<IAddressCollection> m_ToList;
  qp::frame::ComPtr<IAddressCollection> m_CcList;
  qp::frame::ComPtr<IAddressCollection> m_BccList;
  qp::frame::ComPtr<IMailAddress> m_From;
  qp::frame::ComPtr<IMailAddress> m_ReplyTo;
  AddressArray m_To;
  AddressArray m_Cc;
  AddressArray m_Bcc;
  std::vector<qp::frame::ComPtr<IAttachment>> m_Attachments;
  VARIANT m_Tag;
  LONG m_FirstPartOffset = -1;
  unsigned m_HeaderRuns = 0;
  unsigned m_BodyRuns = 0;
};
