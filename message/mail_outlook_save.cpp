// Saving a Mail as an Outlook .msg file. The whole file is built in memory
// and renamed into place only when it is complete, so a failure never
// leaves a damaged file or touches an existing one.
#include <sys/stat.h>

#include "base/atomic_file.h"
#include "message/mail.h"
#include "message/utf8_bstr.h"
#include "outlook/msg_record.h"
#include "outlook/msg_writer.h"
#include "platform/core/win_errors.h"
#include "platform/sys/lasterror.h"

HRESULT CMail::SaveAsOMSG(BSTR FileName, VARIANT_BOOL Overwrite, VARIANT_BOOL Unsent) {
  if (!FileName) return Fail(ERROR_INVALID_PARAMETER, "[FileName]");
  const std::string path = qp::message::BstrToUtf8(FileName);
  const bool replace = Overwrite == VARIANT_TRUE;
  struct stat st;
  if (!replace && ::lstat(path.c_str(), &st) == 0) return Fail(ERROR_FILE_EXISTS, nullptr);
  qp::outlook::MsgRecord record;
  if (!qp::outlook::ReadMsgTemplate(record)) return Fail(ERROR_INVALID_DATA, "[SaveAsOMSG]");
  FillOutlookRecord(record, Unsent);
  std::vector<qp::outlook::MsgOutAttachment> attachments;
  FillOutlookAttachments(attachments);
  std::vector<uint8_t> bytes;
  if (!qp::outlook::WriteMsg(record, attachments, Unsent == VARIANT_TRUE, bytes))
    return Fail(ERROR_INVALID_DATA, "[SaveAsOMSG]");
  const int error =
      qp::base::WriteFileAtomically(path, reinterpret_cast<const char*>(bytes.data()), bytes.size(), replace);
  if (error) return Fail(qp::sys::ErrnoToWin32(error), nullptr);
  return S_OK;
}
