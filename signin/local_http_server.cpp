/*
 * Runs a small HTTP listener that takes one connection at a time: Create binds the socket,
 * ReadHttpRequest accepts and collects a head, ParseHttpRequest splits it, and SendHttpResponse
 * answers on the same connection. Two descriptors and the texts are shared between threads under
 * lock_, while stop_, an event descriptor, is what ends a wait when Close runs. Waits happen
 * without the lock, so each step that follows a wait takes the lock and checks the descriptors
 * again. Failures are reported by setting the last error and returning false, -1 or null.
 */
#include "signin/local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/header_fields.h"
#include "base/string_helpers.h"
#include "platform/com/apartment.h"
#include "platform/core/win_errors.h"
#include "platform/sys/lasterror.h"

namespace qp::signin {

namespace {

constexpr const char* kSpaces = " \r\n\t";
constexpr DWORD kAddressNotAvailable = 10049;
constexpr DWORD kInvalidArgument = 10022;

// Returning false lets a bool method fail in one statement; the others use the comma operator, as
// in "FailWith(code), -1", to set the error and return a value of their own type.
bool FailWith(DWORD code) {
  qp::sys::SetLastError(code);
  return false;
}

bool FailWithErrno() { return FailWith(qp::sys::ErrnoToWin32(errno)); }

// A bound, listening socket, or -1 with the last error set.
int ListenOn(const std::string& address, int port, int* boundPort) {
  // A port that does not fit would bind another one than the host asked for.
  if (port < 0 || port > 65535) return FailWith(kInvalidArgument), -1;
  // Non-blocking, because Accept calls accept4 with lock_ held: if the connection has gone since
  // the wait, a blocking call would sit there and keep Close out.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) return FailWithErrno(), -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // a failure here is harmless
  struct sockaddr_in where = {};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = ::inet_addr(address.c_str());
  // No such address to bind: refused as binding to it would be elsewhere.
  if (where.sin_addr.s_addr == INADDR_NONE && address != "255.255.255.255") {
    ::close(fd);
    return FailWith(kAddressNotAvailable), -1;
  }
  where.sin_port = htons(static_cast<uint16_t>(port));
  // With port 0 the system picks the port, so getsockname overwrites the structure with the real
  // one before it is reported.
  socklen_t length = sizeof where;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0 || ::listen(fd, 1) != 0) {
    // Read errno before close, which may change it.
    FailWithErrno();
    ::close(fd);
    return -1;
  }
  *boundPort = ntohs(where.sin_port);
  return fd;
}

// The text up to the first blank or tab, and what follows it, both trimmed.
bool SplitAtBlank(const std::string& text, std::string* head, std::string* rest) {
  // "GET /a HTTP/1.1" gives "GET" and "/a HTTP/1.1"; splitting the rest again gives "/a" and
  // "HTTP/1.1". Text without a blank fails and leaves both outputs alone.
  const size_t at = text.find_first_of(" \t");
  if (at == std::string::npos) return false;
  *head = text.substr(0, at);
  *rest = text.substr(at + 1);
  TrimChars(*head, kSpaces);
  TrimChars(*rest, kSpaces);
  return true;
}

// The explicit length 3 keeps the NUL in the set; built from the bare literal, the string would
// end before it.
bool FitsOneLine(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

bool HeadComplete(const std::string& text) {
  return text.size() > 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0;
}

}  // namespace

// Takes ownership of both descriptors; the destructor releases them.
LocalHttpServer::LocalHttpServer(int listenFd, int stopFd, int port) : listen_(listenFd), stop_(stopFd), port_(port) {
  text_.reserve(512);
}

std::unique_ptr<LocalHttpServer> LocalHttpServer::Create(const std::string& address, int port) {
  const int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop < 0) return FailWithErrno(), nullptr;
  int bound = 0;
  const int fd = ListenOn(address, port, &bound);
  if (fd < 0) {
    ::close(stop);
    return nullptr;
  }
  return std::unique_ptr<LocalHttpServer>(new LocalHttpServer(fd, stop, bound));
}

// stop_ is closed here and not in Close, which still has to write to it and may run more than
// once. No other thread may be inside a method by now.
LocalHttpServer::~LocalHttpServer() {
  Close();
  ::close(stop_);
}

bool LocalHttpServer::ParseHttpRequest(const std::string& received, Request* out) {
  std::string text = received;
  TrimChars(text, kSpaces);
  // The line may still end in CR; the trimming in SplitAtBlank takes it off the protocol.
  const std::string line = text.substr(0, text.find('\n'));
  Request request;
  std::string rest;
  if (!SplitAtBlank(line, &request.method, &rest) || !SplitAtBlank(rest, &request.target, &request.protocol)) {
    return FailWith(ERROR_INVALID_DATA);
  }
  request.url = request.target;
  std::string host;
  if (!request.target.empty() && request.target[0] == '/' && GetHeaderField(text.c_str(), "host", host) &&
      !TrimChars(host, kSpaces).empty()) {
    request.url = "http://" + host + request.target;
  }
  *out = std::move(request);
  return true;
}

// Call this without lock_ held, or Close could not get in to end the wait. Index 0 is the socket
// and index 1 is stop_, so the order of the array matters.
bool LocalHttpServer::WaitReadable(int fd, int timeoutMs) {
  const int fds[] = {fd, stop_};
  DWORD index = 0;
  const HRESULT hr = CoWaitForMultipleHandles(0, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs), 2, fds,
                                              &index);
  if (hr == RPC_S_CALLPENDING) return FailWith(WSAETIMEDOUT);
  // The low 16 bits of a failure that wraps a Win32 code are that code: 0x80070006 becomes 6.
  if (FAILED(hr)) return FailWith(static_cast<DWORD>(hr) & 0xFFFF);
  return index == 0 ? true : FailWith(WSAEINTR);
}

int LocalHttpServer::Accept() {
  std::lock_guard<std::mutex> hold(lock_);
  // Close may have run between the end of the wait and taking the lock.
  if (listen_ < 0) return FailWith(WSAEINTR), -1;
  const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return (errno == EAGAIN ? FailWith(WSAETIMEDOUT) : FailWithErrno()), -1;
  client_ = fd;
  text_.clear();
  return fd;
}

int LocalHttpServer::ReceiveChunk() {
  std::lock_guard<std::mutex> hold(lock_);
  if (client_ < 0) return FailWith(WSAEINTR), -1;
  char chunk[8192];
  // The accepted socket is a blocking one, so the flag keeps this call from stalling with lock_
  // held.
  const ssize_t n = ::recv(client_, chunk, sizeof chunk, MSG_DONTWAIT);
  // Nothing arrived after all; 0 sends ReadHttpRequest back to waiting.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  if (n <= 0) {
    CloseClientLocked();
    return FailWith(WSAETIMEDOUT), -1;
  }
  const int state = AppendChunk(&text_, chunk, static_cast<size_t>(n));
  if (state < 0) {
    CloseClientLocked();
    FailWith(ERROR_INVALID_DATA);
  }
  return state;
}

int LocalHttpServer::AppendChunk(std::string* head, const char* bytes, size_t count) {
  head->append(bytes, count);
  // The size is checked before the ending, so a complete head is still refused when it is over the
  // limit; exactly 32768 bytes pass.
  if (head->size() > kMaxRequestHead) return -1;
  return HeadComplete(*head) ? 1 : 0;
}

// A time-out while reading leaves the connection and the bytes so far in place, and the next call
// goes on from there instead of accepting anew. On success the connection stays open for
// SendHttpResponse.
bool LocalHttpServer::ReadHttpRequest(std::string* url, int timeoutMs) {
  int listening, client;
  {
    std::lock_guard<std::mutex> hold(lock_);
    listening = listen_;
    client = client_;
  }
  if (listening < 0) return FailWith(WSAENOTCONN);
  if (client < 0 && (!WaitReadable(listening, timeoutMs) || (client = Accept()) < 0)) return false;
  while (true) {
    if (!WaitReadable(client, timeoutMs)) return false;
    const int state = ReceiveChunk();
    if (state < 0) return false;
    if (state == 0) continue;
    std::lock_guard<std::mutex> hold(lock_);
    if (!ParseHttpRequest(text_, &request_)) return false;
    *url = request_.url;
    return true;
  }
}

bool LocalHttpServer::SendHttpResponse(const std::string& code, const std::string& contentType,
                                       const std::string& body) {
  std::lock_guard<std::mutex> hold(lock_);
  if (client_ < 0) return FailWith(WSAENOTCONN);
  // The status line and the header take no line breaks of their own.
  if (!FitsOneLine(code) || !FitsOneLine(contentType) || !FitsOneLine(request_.protocol)) {
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  const std::string text = request_.protocol + " " + code + " OK\r\nContent-Type: " + contentType +
                           "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                           body;
  // MSG_NOSIGNAL turns a peer that has gone into an error return; otherwise SIGPIPE could end the
  // process.
  const ssize_t sent = ::send(client_, text.data(), text.size(), MSG_NOSIGNAL);
  if (sent < 0) return FailWithErrno();
  return static_cast<size_t>(sent) == text.size();
}

// The caller must hold lock_. The mutex is not recursive, so ReceiveChunk uses this form and not
// CloseClient.
void LocalHttpServer::CloseClientLocked() {
  if (client_ < 0) return;
  ::shutdown(client_, SHUT_RDWR);
  ::close(client_);
  client_ = -1;
  text_.clear();
  request_ = Request();
}

void LocalHttpServer::CloseClient() {
  std::lock_guard<std::mutex> hold(lock_);
  CloseClientLocked();
}

// Unlike CloseClient, this keeps request_, so GetRequestUrl still answers afterwards. The event is
// never read back, which leaves it readable and ends later waits too.
void LocalHttpServer::Close() {
  const DWORD saved = qp::sys::GetLastError();
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR), ::close(client_), client_ = -1;
    if (listen_ >= 0) ::close(listen_), listen_ = -1;
  }
  const uint64_t one = 1;
  while (::write(stop_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  qp::sys::SetLastError(saved);
}

std::string LocalHttpServer::GetRequestUrl() {
  std::lock_guard<std::mutex> hold(lock_);
  return request_.url;
}

}  // namespace qp::signin
