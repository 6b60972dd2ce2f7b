// A client against a flood server, run as a child process by the peak-memory
// tests: qp_flood_host <reply|idle|pop3> <port> <bound>. It lowers the bounds
// to <bound> bytes, connects as alice, runs the operation the flood answers
// and prints one line: the operation's status, the client's error number,
// and its resident memory in KB before the operation, at its peak during it
// and after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "client/pop3_retrieve.h"
#include "client/reply_reader.h"
#include "tests/client/support/client_session.h"
#include "tests/client/support/mail_listing.h"

namespace {

using qp::frame::ComPtr;

// A field of /proc/self/status in KB ("VmRSS", "VmHWM").
long StatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return -1;
}

// Starts the peak over from the memory held now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

HRESULT RunOperation(const std::string& scenario, IMailClient* client) {
  std::vector<ComPtr<IMailInfo>> infos;
  if (scenario == "reply") return qp::test::ListMailInfos(client, &infos);
  if (scenario == "idle") {
    VARIANT_BOOL newMail = VARIANT_FALSE;
    HRESULT hr = client->WaitNewEmail(0, &newMail);
    client->CancelWaitEmail();
    return hr;
  }
  HRESULT hr = qp::test::ListMailInfos(client, &infos);
  if (FAILED(hr) || infos.empty()) return hr;
  ComPtr<IMail> mail;
  return client->GetMail(infos[0].get(), mail.put());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 4) return 2;
  const std::string scenario = argv[1];
  const size_t bound = std::strtoul(argv[3], nullptr, 10);
  qp::client::SetReplyLimitForTest(bound);
  qp::client::SetMessageLimitForTest(bound);
  qp::test::ClientSession session;
  session.Open();
  if (!session.impl) return 3;
  auto settings = qp::test::ClientSession::Settings("127.0.0.1", std::atoi(argv[2]),
                                                    scenario == "pop3" ? kProtocolPop3 : kProtocolImap4);
  if (session.Connect(settings.get()) != S_OK) return 4;
  long before = StatusKb("VmRSS");
  ResetPeak();
  HRESULT hr = RunOperation(scenario, session.client.get());
  long peak = StatusKb("VmHWM");
  long after = StatusKb("VmRSS");
  std::printf("hr=%08x native=%u before=%ld peak=%ld after=%ld\n", static_cast<unsigned>(hr),
              static_cast<unsigned>(session.impl->m_NativeErrorCode), before, peak, after);
  session.impl->Close();
  session.Drop();
  return 0;
}
