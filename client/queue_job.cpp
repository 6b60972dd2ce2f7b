/*
 * Turns a server's settings into the text of one queue job. BuildQueueJobText calls the writer
 * line by line in a fixed order, and the writer checks each string value before appending it. The
 * first unfit value sets the label, which doubles as the failure flag: later calls append nothing,
 * and the text is emptied at the end.
 */
#include "client/queue_job.h"

#include "base/format_string.h"
#include "base/line_breaks.h"
#include "base/string_convert.h"
#include "base/string_helpers.h"

namespace qp::client {
namespace {

using StringGetter = HRESULT (STDMETHODCALLTYPE IMailServer::*)(BSTR*);
using NumberGetter = HRESULT (STDMETHODCALLTYPE IMailServer::*)(LONG*);

// Writes the job's lines, stopping at the first unfit value.
class JobWriter {
 public:
  JobWriter(IMailServer* server, std::string& text, std::string& label)
      : server_(server), text_(text), label_(label) {}

  bool ok() const { return label_.empty(); }

  void Literal(const char* line) {
    if (ok()) text_ += line;
  }
  void Number(const char* name, NumberGetter getter) {
    LONG value = 0;
    (server_->*getter)(&value);
    if (ok()) text_ += FormatString("%s: %d\r\n", name, static_cast<int>(value));
  }
  void Text(const char* name, StringGetter getter) {
    BSTR raw = nullptr;
    (server_->*getter)(&raw);
    Value(name, raw, FormatString("GetMailsByQueue [oServer.%s]", name));
    // The string returned by the getter belongs to this method, so it is freed after a refusal
    // too; SysFreeString accepts null.
    SysFreeString(raw);
  }
  void Value(const char* name, BSTR value, const std::string& label) {
    // The BSTR is checked at its full length before conversion; Line checks the converted bytes
    // again.
    if (!IsQueueJobValue(value)) return Refuse(label);
    Line(name, BstrToString(value, 65001), label);
  }
  void Line(const char* name, const std::string& value, const std::string& label) {
    // This is the only check for the log file name, which does not come through Value. A NUL must
    // not pass, since %s below would end the value there.
    if (HasLineBreakOrNul(value)) return Refuse(label);
    if (ok()) text_ += FormatString("%s: %s\r\n", name, value.c_str());
  }

 private:
  void Refuse(const std::string& label) {
    // Keeps the first label, so the error names the first bad value in line order.
    if (ok()) label_ = label;
  }

  IMailServer* server_;
  std::string& text_;
  std::string& label_;
};

}  // namespace

// SysStringLen counts embedded NULs and gives 0 for null, so neither case needs its own test.
bool IsQueueJobValue(BSTR text) { return !HasLineBreakOrNul(std::u16string_view(text, SysStringLen(text))); }

bool BuildQueueJobText(IMailServer* server, BSTR downloadFolder, bool leaveCopy,
                       const std::string& logFileName, std::string& text, std::string& label) {
  text.clear();
  // JobWriter reads the label as its state, so an old one must go first, or nothing would be
  // written.
  label.clear();
  JobWriter job(server, text, label);
  job.Literal("BEGIN:PUSHTASK\r\n");
  job.Number("AuthType", &IMailServer::get_AuthType);
  job.Text("Password", &IMailServer::get_Password);
  job.Number("Port", &IMailServer::get_Port);
  job.Number("Protocol", &IMailServer::get_Protocol);
  job.Number("ProxyProtocol", &IMailServer::get_ProxyProtocol);
  job.Text("Server", &IMailServer::get_Server);
  job.Text("SocksProxyServer", &IMailServer::get_SocksProxyServer);
  job.Number("SocksProxyPort", &IMailServer::get_SocksProxyPort);
  job.Text("SocksProxyUser", &IMailServer::get_SocksProxyUser);
  job.Text("SocksProxyPassword", &IMailServer::get_SocksProxyPassword);
  VARIANT_BOOL ssl = VARIANT_FALSE;
  server->get_SSLConnection(&ssl);
  job.Literal(ssl == VARIANT_TRUE ? "SSLConnection: 1\r\n" : "SSLConnection: 0\r\n");
  job.Text("User", &IMailServer::get_User);
  job.Literal(leaveCopy ? "LeaveCopy: 1\r\n" : "LeaveCopy: 0\r\n");
  job.Value("LocalFolder", downloadFolder, "GetMailsByQueue [DownloadFolder]");
  std::string logFile = logFileName;
  TrimChars(logFile, " \r\n\t");
  if (!logFile.empty()) job.Line("LogFileName", logFile, "GetMailsByQueue [LogFileName]");
  job.Literal("END:PUSHTASK");
  // A refusal can come after several lines were written; the caller gets no partial job.
  if (!job.ok()) text.clear();
  return job.ok();
}

}  // namespace qp::client
