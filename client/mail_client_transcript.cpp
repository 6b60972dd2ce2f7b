// The transcript (Conversation) and the protocol log file: what is recorded,
// how credentials are masked, and the 4 MB rule.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/string_convert.h"
#include "client/mail_client.h"
#include "client/reply_reader.h"

namespace {

constexpr size_t kMaskedBelow = 256;
constexpr size_t kConversationLimit = 0x400000;
constexpr char kPassMasked[] = "PASS ******\r\n";
constexpr char kLoginMasked[] = "[seq] LOGIN [user] ******\r\n";
constexpr char kTooMuch[] = "Too many content in Conversation (more than 4MB), clear now.\r\n";

// Closes the descriptor on every path.
class LogFile {
 public:
  // Appends only, so concurrent writers never overwrite each other's lines;
  // owner-only, because the file holds server traffic. Opened without
  // blocking, so a FIFO nobody reads fails at once (ENXIO) instead of holding
  // the caller in open(); writes block again as they always did.
  explicit LogFile(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0600)) {
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  }
  ~LogFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  void Write(const char* data, size_t size) {
    while (fd_ >= 0 && size > 0) {
      ssize_t done = ::write(fd_, data, size);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return;
      data += done;
      size -= static_cast<size_t>(done);
    }
  }

 private:
  int fd_;
};

// Starts the transcript again with the notice, giving its memory back.
void ReplaceWithNotice(std::string* conversation) { std::string(kTooMuch).swap(*conversation); }

// The transcript never outgrows the reply bound: a record that would take
// it past the bound starts it again with the notice (the log keeps all).
void AppendBounded(std::string* conversation, const std::string& form) {
  const size_t limit = qp::client::ReplyLimit();
  if (conversation->size() + form.size() > limit) ReplaceWithNotice(conversation);
  if (conversation->size() + form.size() <= limit) *conversation += form;
}

}  // namespace

std::string CMailClient::RecordedForm(const char* text, size_t length) const {
  if (length < kMaskedBelow && !m_SendingDataStream) {
    if (length >= 5 && std::memcmp(text, "PASS ", 5) == 0) return kPassMasked;
    // An IMAP4 LOGIN after its tag ("A0001 LOGIN user password").
    if (length >= 12 && std::memcmp(text + 6, "LOGIN ", 6) == 0) return kLoginMasked;
  }
  return std::string(text, length);
}

void CMailClient::RecordText(const char* text, size_t length, const char* masked) {
  if (!text) return;
  std::string form = masked ? std::string(masked) : RecordedForm(text, length);
  std::lock_guard<std::mutex> hold(m_RecordLock);
  AppendBounded(&m_Conversation, form);
  WriteLogLocked(form);
}

void CMailClient::WriteLogLocked(const std::string& form) {
  if (!m_LogFileName.empty()) LogFile(m_LogFileName).Write(form.data(), form.size());
}

void CMailClient::AppendToLogFile(const char* text, size_t length) {
  if (!text) return;
  if (length == 0) length = std::strlen(text);
  if (length == 0) return;
  std::string form = RecordedForm(text, length);
  std::lock_guard<std::mutex> hold(m_RecordLock);
  WriteLogLocked(form);
}

void CMailClient::TrimConversation() {
  std::lock_guard<std::mutex> hold(m_RecordLock);
  if (m_Conversation.size() > kConversationLimit) ReplaceWithNotice(&m_Conversation);
}

void CMailClient::SetPreviousCommand(const std::string& text) {
  std::lock_guard<std::mutex> hold(m_RecordLock);
  m_PreviousCommand = text;
}

HRESULT CMailClient::WriteLog(BSTR v) {
  std::string text = BstrToString(v, 65001);
  AppendToLogFile(text.data(), text.size());
  return S_OK;
}

HRESULT CMailClient::get_Conversation(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_RecordLock);
  *pVal = StringToBstr(m_Conversation.c_str(), 65001);
  return S_OK;
}

HRESULT CMailClient::get_PreviousCommand(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_RecordLock);
  *pVal = StringToBstr(m_PreviousCommand.c_str(), 65001);
  return S_OK;
}

HRESULT CMailClient::get_LogFileName(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_RecordLock);
  *pVal = StringToBstr(m_LogFileName.c_str(), 65001);
  return S_OK;
}

HRESULT CMailClient::put_LogFileName(BSTR newVal) {
  std::string name = newVal ? BstrToString(newVal, 65001) : std::string();
  std::lock_guard<std::mutex> hold(m_RecordLock);
  m_LogFileName = std::move(name);
  return S_OK;
}
