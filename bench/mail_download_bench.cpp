// Downloads 1,000 seeded messages from a local Dovecot over POP3 and over
// IMAP4 through the registered module, as a host does (Connect, list,
// FetchMails), and reports messages/s and MB/s of message bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "QuillpostObj.h"
#include "bench/loopback_client.h"
#include "bench/registered_module.h"
#include "platform/com/activation.h"
#include "platform/com/module.h"
#include "tests/support/peers_dovecot.h"

namespace {

constexpr int kMessages = 1000;

// Borrowed from main's local server object, which outlives the benchmark run; main sets it before
// any benchmark calls ConnectTo.
qp::test::DovecotPeer* g_dovecot = nullptr;
size_t g_bytes = 0;

std::string Message(int i, std::mt19937& random) {
  std::string text = "From: sender" + std::to_string(i) + "@example.com\r\nTo: a@example.com\r\nSubject: message " +
                     std::to_string(i) + "\r\nMessage-ID: <" + std::to_string(i) + "@example.com>\r\n\r\n";
  // The target is 512 to 66,047 bytes, and whole lines are added until it is reached, so a message
  // can overshoot by part of a line. About one line in nine starts with a dot, which POP3 must
  // stuff and the client unstuff.
  size_t size = 512 + random() % (64 * 1024);
  while (text.size() < size) text += (random() % 9 == 0 ? ".dot-led line " : "plain line ") + std::to_string(random()) + "\r\n";
  return text;
}

IMailClient* ConnectTo(LONG protocol) {
  return qp::bench::ConnectLoopback("alice", protocol, protocol == 0 ? g_dovecot->Pop3Port() : g_dovecot->ImapPort());
}

void BM_FetchMails(benchmark::State& state) {
  const LONG protocol = static_cast<LONG>(state.range(0));
  IMailClient* client = ConnectTo(protocol);
  if (!client) {
    state.SkipWithError("cannot connect to the local Dovecot");
    return;
  }
  for (auto _ : state) {
    client->RefreshMailInfos();  // every round lists and downloads anew
    VARIANT mails;
    VariantInit(&mails);
    if (FAILED(client->FetchMails(VARIANT_FALSE, &mails))) {
      state.SkipWithError("FetchMails failed");
      break;
    }
    // Inside the timed loop, so releasing the fetched array counts towards each round.
    VariantClear(&mails);
  }
  // A failed fetch breaks out of the loop to here, so the client is closed and released either
  // way.
  client->Close();
  client->Release();
  // Bytes are the seeded total times the rounds, not a count of what arrived.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMessages));
}
// Wall-clock time sets the rates, because waiting on the server's socket uses hardly any CPU time
// here.
BENCHMARK(BM_FetchMails)->Arg(0)->ArgName("pop3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FetchMails)->Arg(1)->ArgName("imap4")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!qp::bench::RegisterBuiltModule(std::string(QP_BINARY_DIR) + "/QuillpostObj.so")) return 2;
  qp::test::DovecotPeer dovecot;
  std::string error;
  if (!dovecot.Start(&error)) {
    std::fprintf(stderr, "cannot start Dovecot: %s\n", error.c_str());
    return 2;
  }
  g_dovecot = &dovecot;
  // The fixed seed keeps sizes and text alike from run to run.
  std::mt19937 random(20261227);
  for (int i = 0; i < kMessages; ++i) {
    std::string message = Message(i, random);
    // A failed save ends the program, so benchmarks only run when this sum matches the stored set.
    g_bytes += message.size();
    if (!dovecot.SaveMessage("alice", message)) {
      std::fprintf(stderr, "cannot seed message %d\n", i);
      return 2;
    }
  }
  return qp::bench::RunInApartment(argc, argv);
}
