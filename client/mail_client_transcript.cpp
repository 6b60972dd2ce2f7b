// The transcript (Conversation) and the protocol log file: what is recorded,
// how credentials are masked, and the 4 MB rule.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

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

using ServerText = HRESULT (STDMETHODCALLTYPE IMailServer::*)(BSTR*);

// The lines of the server's description in order; a value that comes from
// the host as text is read from the server, so its own line breaks are
// told apart from those that end the lines.
struct DescriptionLine {
  std::u16string_view name;
  ServerText text;  // null: a value of our own making, without line breaks
};
constexpr DescriptionLine kDescription[] = {
    {u"Server", &IMailServer::get_Server},
    {u"Port", nullptr},
    {u"AuthType", nullptr},
    {u"User", &IMailServer::get_User},
    {u"Password", nullptr},
    {u"SSLConnection", nullptr},
    {u"SSLType", nullptr},
    {u"Protocol", nullptr},
    {u"SocksProxyServer", &IMailServer::get_SocksProxyServer},
    {u"SocksProxyPort", nullptr},
    {u"SocksProxyUser", &IMailServer::get_SocksProxyUser},
    {u"SocksProxyPassword", nullptr},
    {u"ProxyProtocol", nullptr},
};

// Control characters as C escapes ("\\r", "\\n", "\\t", "\\x1B"), so a value
// can never start a line of its own.
std::u16string Escaped(std::u16string_view value) {
  std::u16string out;
  for (char16_t c : value) {
    if (c >= 0x20 && c != 0x7F) {
      out += c;
      continue;
    }
    char code[8];
    if (c == u'\r' || c == u'\n' || c == u'\t')
      std::snprintf(code, sizeof code, "\\%c", c == u'\r' ? 'r' : c == u'\n' ? 'n' : 't');
    else
      std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(c));
    out.append(code, code + std::strlen(code));
  }
  return out;
}

std::u16string ServerValue(IMailServer* server, ServerText text) {
  BSTR value = nullptr;
  (server->*text)(&value);
  std::u16string out(value ? value : u"", SysStringLen(value));
  SysFreeString(value);
  return out;
}

// The description line by line with each value escaped; false when it is
// not made as kDescription says.
bool EscapeLines(IMailServer* server, std::u16string_view text, std::u16string* out) {
  size_t at = 0;
  for (const DescriptionLine& line : kDescription) {
    std::u16string prefix = std::u16string(line.name) + u": ";
    if (text.substr(at, prefix.size()) != prefix) return false;
    at += prefix.size();
    std::u16string value = line.text ? ServerValue(server, line.text) : std::u16string();
    size_t length = line.text ? value.size() : text.find(u"\r\n", at) - at;
    if (at + length > text.size() || text.substr(at + length, 2) != u"\r\n") return false;
    *out += prefix + Escaped(text.substr(at, length)) + u"\r\n";
    at += length + 2;
  }
  return at == text.size();
}

}  // namespace

std::string CMailClient::TranscriptDescription(IMailServer* server) {
  BSTR description = nullptr;
  server->ToConversationString(&description);
  std::u16string_view text(description ? description : u"", SysStringLen(description));
  std::u16string lines;
  // A description of another make: every control character escaped but the
  // line ends.
  if (!EscapeLines(server, text, &lines)) {
    lines.clear();
    for (size_t start = 0; start < text.size();) {
      size_t end = std::min(text.find(u"\r\n", start), text.size());
      lines += Escaped(text.substr(start, end - start)) + (end < text.size() ? u"\r\n" : u"");
      start = end + 2;
    }
  }
  SysFreeString(description);
  return WStringToMultiByte(lines.c_str(), 65001);
}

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
