// One Exchange Web Services request and its answer: the header (and the
// anchor mailbox it yields), the post, and the answer loaded and judged by
// the response-code rule. An answer that is no response message of the
// operation fails by the exception rule, never counts as success.
#pragma once

#include <atomic>
#include <string>

#include "client/http_session.h"
#include "exchange/ews_answer.h"
#include "exchange/ews_envelope.h"

namespace qp::exchange {

class EwsCall {
 public:
  explicit EwsCall(client::HttpSession& session) : s_(session) {}

  bool Header(bool exchange2013 = false) { return BuildEwsHeader(s_, exchange2013, &header_); }
  const std::string& HeaderText() const { return header_.text; }
  // Answers that hold messages are recorded by their size only.
  void RecordAnswerBySize() { bySize_ = true; }
  // Answers of several items: an error code of one item is no failure.
  void AcceptErrorCodes() { acceptErrors_ = true; }
  // The request in flight ends once stop is set.
  void StopOn(const std::atomic<bool>* stop) { stop_ = stop; }
  // The envelope start, the header and "<s:Body>".
  std::string Head() const;
  // Posts the request and reads the answer of operation; fault is the
  // fixed text of the exception rule.
  bool Send(const std::string& body, int flags, const char* operation, const char* fault, IMailInfo* info = nullptr);
  const EwsAnswer& Answer() const { return answer_; }
  // The response message's node at child (EwsResponsePath); null when none.
  DomNode Select(const char* operation, const char* child, DomFault* fault) const;
  bool Fault(const DomFault& dom, const char* fault) {
    ReportComFailure(dom.description, fault);
    return false;
  }
  void ReportComFailure(const std::string& description, const char* fault);

 private:
  client::HttpSession& s_;
  EwsHeader header_;
  EwsAnswer answer_;
  bool bySize_ = false;
  bool acceptErrors_ = false;
  const std::atomic<bool>* stop_ = nullptr;
};

// The end every request body shares.
inline constexpr char kEwsBodyEnd[] = "</s:Body></s:Envelope>";

}  // namespace qp::exchange
