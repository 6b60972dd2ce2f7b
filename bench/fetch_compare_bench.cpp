// Fetches the same messages from one loopback Dovecot with this project
// (activated by ProgID and called early-bound, as a host does), curl and
// python3's poplib and imaplib: 1,000 messages over POP3 (RETR of each) and
// over IMAP4 (FetchMails, and GetMail one by one), then one 200 MiB
// message. Every contender connects, logs in, fetches everything and logs
// out; the contenders run interleaved, round after round, and the best
// round of each gives its seconds and the ratios.
//
// usage: fetch_compare_bench [CORPUS_DIR [ROUNDS [ONLY]]]
// CORPUS_DIR: the first 1,000 files of make_corpus.py's output ("-": a
// generated set). ONLY runs the contenders whose names begin with it (a
// name as printed: that one alone, for
//   valgrind --tool=callgrind --toggle-collect='*TimedRun*' ...).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "bench/loopback_client.h"
#include "bench/registered_module.h"
#include "platform/com/activation.h"
#include "platform/com/module.h"
#include "tests/support/peers_dovecot.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMessages = 1000;
constexpr size_t kLargeBytes = 200u * 1024 * 1024;
constexpr LONG kPop3 = 0, kImap4 = 1;

// What one run fetched: messages and bytes, so that the contenders can be
// seen to have done the same work.
struct Tally {
  size_t messages = 0;
  size_t bytes = 0;
  bool ok = true;
};

struct Target {
  const char* user;
  int pop3Port;
  int imapPort;
};

// ---- the corpus -------------------------------------------------------------

std::vector<std::string> ReadCorpus(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  if (files.size() > kMessages) files.resize(kMessages);
  std::vector<std::string> messages;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    messages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return messages;
}

// About 77 KiB a message on average, with dot-led lines to unstuff.
std::vector<std::string> GeneratedCorpus() {
  std::mt19937 random(20261228);
  std::vector<std::string> messages;
  for (size_t i = 0; i < kMessages; ++i) {
    std::string text = "From: sender" + std::to_string(i) + "@example.com\r\nTo: a@example.com\r\nSubject: message " +
                       std::to_string(i) + "\r\nMessage-ID: <" + std::to_string(i) + "@example.com>\r\n\r\n";
    size_t size = 1024 + random() % (154 * 1024);
    while (text.size() < size)
      text += (random() % 9 == 0 ? ".dot-led line " : "plain line of the body ") + std::to_string(random()) + "\r\n";
    messages.push_back(std::move(text));
  }
  return messages;
}

// One message of kLargeBytes: a base64 attachment of random bytes after a
// short text part with dot-led lines.
std::string LargeMessage() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text =
      "From: big@example.com\r\nTo: a@example.com\r\nSubject: large\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
      ".a dot-led line\r\n..two dots\r\n--b\r\nContent-Type: application/octet-stream\r\n"
      "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"big.bin\"\r\n\r\n";
  text.reserve(kLargeBytes + 128);
  std::mt19937 random(7);
  std::string line(76, 'A');
  while (text.size() + 78 + 8 < kLargeBytes) {
    for (char& c : line) c = kAlphabet[random() % 64];
    text += line;
    text += "\r\n";
  }
  return text + "--b--\r\n";
}

// ---- this project, through COM ------------------------------------------------

IMailClient* ConnectTo(const Target& target, LONG protocol) {
  return qp::bench::ConnectLoopback(target.user, protocol, protocol == kPop3 ? target.pop3Port : target.imapPort);
}

std::vector<IMailInfo*> ListInfos(IMailClient* client) {
  std::vector<IMailInfo*> infos;
  VARIANT list;
  VariantInit(&list);
  if (FAILED(client->GetMailInfos(&list)) || list.vt != (VT_ARRAY | VT_VARIANT)) return infos;
  LONG upper = -1;
  SafeArrayGetUBound(list.parray, 1, &upper);
  VARIANT* items = nullptr;
  SafeArrayAccessData(list.parray, reinterpret_cast<void**>(&items));
  for (LONG i = 0; i <= upper; ++i) {
    IMailInfo* info = nullptr;
    items[i].pdispVal->QueryInterface(IID_IMailInfo, reinterpret_cast<void**>(&info));
    if (info) infos.push_back(info);
  }
  SafeArrayUnaccessData(list.parray);
  VariantClear(&list);
  return infos;
}

size_t ListedBytes(const std::vector<IMailInfo*>& infos) {
  size_t bytes = 0;
  for (IMailInfo* info : infos) {
    LONG size = 0;
    info->get_Size(&size);
    bytes += static_cast<size_t>(size);
  }
  return bytes;
}

// Connect, list, fetch every message (FetchMails, or GetMail of each), quit.
Tally ProjectFetch(const Target& target, LONG protocol, bool oneByOne) {
  Tally tally;
  IMailClient* client = ConnectTo(target, protocol);
  if (!client) return Tally{0, 0, false};
  std::vector<IMailInfo*> infos = ListInfos(client);
  tally.bytes = ListedBytes(infos);
  if (oneByOne) {
    for (IMailInfo* info : infos) {
      IMail* mail = nullptr;
      if (FAILED(client->GetMail(info, &mail)) || !mail) tally.ok = false;
      if (mail) mail->Release(), ++tally.messages;
    }
  } else {
    VARIANT mails;
    VariantInit(&mails);
    if (FAILED(client->FetchMails(VARIANT_FALSE, &mails)) || mails.vt != (VT_ARRAY | VT_VARIANT)) tally.ok = false;
    LONG upper = -1;
    if (tally.ok) SafeArrayGetUBound(mails.parray, 1, &upper);
    tally.messages = static_cast<size_t>(upper + 1);
    VariantClear(&mails);
  }
  for (IMailInfo* info : infos) info->Release();
  client->Quit();
  client->Release();
  return tally;
}

// ---- the peers, as programs -----------------------------------------------------

// Runs a command and counts the bytes of its standard output.
Tally CountOutput(const std::string& command, size_t messages) {
  Tally tally{messages, 0, true};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return Tally{0, 0, false};
  static char buffer[1 << 20];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) tally.bytes += n;
  tally.ok = pclose(pipe) == 0;
  return tally;
}

// One curl run fetches every message over one connection (URL globbing).
Tally CurlFetch(const Target& target, LONG protocol, size_t count) {
  std::string range = count == 1 ? "1" : "[1-" + std::to_string(count) + "]";
  std::string url = protocol == kPop3
                        ? "pop3://127.0.0.1:" + std::to_string(target.pop3Port) + "/" + range
                        : "imap://127.0.0.1:" + std::to_string(target.imapPort) + "/INBOX;UID=" + range;
  return CountOutput("curl -sS -u " + std::string(target.user) + ":secret '" + url + "'", count);
}

// The python3 scripts time themselves (the interpreter's start-up is not
// theirs to carry) and print "seconds messages bytes".
const char* kPoplib = R"(
import poplib, sys, time
start = time.perf_counter()
pop = poplib.POP3('127.0.0.1', int(sys.argv[1]))
pop.user(sys.argv[2]); pop.pass_('secret')
count = len(pop.list()[1]); total = 0
for i in range(1, count + 1):
    total += pop.retr(i)[2]
pop.quit()
print(time.perf_counter() - start, count, total)
)";

const char* kImaplib = R"(
import imaplib, sys, time
start = time.perf_counter()
imap = imaplib.IMAP4('127.0.0.1', int(sys.argv[1]))
imap.login(sys.argv[2], 'secret'); imap.select('INBOX')
typ, data = imap.uid('FETCH', '1:*', '(BODY.PEEK[])')
parts = [d for d in data if isinstance(d, tuple)]
imap.logout()
print(time.perf_counter() - start, len(parts), sum(len(p[1]) for p in parts))
)";

// Runs a script and takes its own figures: seconds go to *seconds.
Tally PythonFetch(const char* script, int port, const char* user, double* seconds) {
  std::string file = "/tmp/fetch_compare_" + std::to_string(getpid()) + ".py";
  std::ofstream(file) << script;
  FILE* pipe = popen(("/usr/bin/python3 " + file + " " + std::to_string(port) + " " + user).c_str(), "r");
  Tally tally{0, 0, false};
  if (!pipe) return tally;
  if (std::fscanf(pipe, "%lf %zu %zu", seconds, &tally.messages, &tally.bytes) == 3) tally.ok = true;
  tally.ok = pclose(pipe) == 0 && tally.ok;
  std::filesystem::remove(file);
  return tally;
}

// ---- the rounds ---------------------------------------------------------------------

struct Contender {
  std::string name;
  std::function<Tally(double*)> run;  // sets the seconds itself when it times itself
  double best = 1e300;
  Tally tally;
};

__attribute__((noinline)) Tally TimedRun(Contender& contender, double* seconds) {
  *seconds = -1;
  auto start = Clock::now();
  Tally tally = contender.run(seconds);
  if (*seconds < 0) *seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return tally;
}

std::vector<Contender> Contenders(const Target& many, const Target& large) {
  std::vector<Contender> all;
  auto add = [&](std::string name, std::function<Tally(double*)> run) { all.push_back({std::move(name), run, 1e300, Tally{}}); };
  for (const Target* t : {&many, &large}) {
    const Target target = *t;
    const std::string set = t == &many ? "1000/" : "large/";
    const size_t count = t == &many ? kMessages : 1;
    add(set + "project-pop3", [=](double*) { return ProjectFetch(target, kPop3, false); });
    add(set + "curl-pop3", [=](double*) { return CurlFetch(target, kPop3, count); });
    add(set + "poplib", [=](double* s) { return PythonFetch(kPoplib, target.pop3Port, target.user, s); });
    add(set + "project-imap-fetchmails", [=](double*) { return ProjectFetch(target, kImap4, false); });
    add(set + "project-imap-getmail", [=](double*) { return ProjectFetch(target, kImap4, true); });
    add(set + "curl-imap", [=](double*) { return CurlFetch(target, kImap4, count); });
    add(set + "imaplib", [=](double* s) { return PythonFetch(kImaplib, target.imapPort, target.user, s); });
  }
  return all;
}

double Best(const std::vector<Contender>& all, const std::string& name) {
  for (const Contender& c : all)
    if (c.name == name) return c.best;
  return 0;
}

void Ratio(const std::vector<Contender>& all, const char* set, const char* ours, const char* peer, const char* goal) {
  double mine = Best(all, std::string(set) + ours), theirs = Best(all, std::string(set) + peer);
  std::printf("  %-30s vs %-10s %6.2fx  (goal %s)\n", (std::string(set) + ours).c_str(), peer, theirs / mine, goal);
}

void Report(const std::vector<Contender>& all) {
  std::printf("\n%-30s %10s %9s %12s\n", "best of the rounds", "seconds", "messages", "bytes");
  for (const Contender& c : all)
    std::printf("%-30s %10.3f %9zu %12zu%s\n", c.name.c_str(), c.best, c.tally.messages, c.tally.bytes,
                c.tally.ok ? "" : "  FAILED");
  if (all.size() < 14) return;
  std::printf("\nratios (peer seconds / project seconds; above 1: the project is faster)\n");
  Ratio(all, "1000/", "project-pop3", "curl-pop3", ">= 1.5");
  Ratio(all, "1000/", "project-imap-fetchmails", "imaplib", ">= 1.5");
  Ratio(all, "1000/", "project-imap-getmail", "imaplib", ">= 1.5");
  for (const char* ours : {"project-pop3", "project-imap-fetchmails", "project-imap-getmail"})
    for (const char* peer : {"curl-pop3", "curl-imap", "poplib", "imaplib"}) Ratio(all, "large/", ours, peer, "> 1");
}

bool Seed(const qp::test::DovecotPeer& dovecot, const std::string& user, const std::vector<std::string>& messages) {
  for (const std::string& message : messages)
    if (!dovecot.SaveMessage(user, message)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus = argc > 1 ? argv[1] : "-";
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::string only = argc > 3 ? argv[3] : "";
  if (!qp::bench::RegisterBuiltModule(std::string(QP_BINARY_DIR) + "/QuillpostObj.so")) return 2;
  qp::test::DovecotPeer::Options options;
  options.accounts = {{"alice", "secret", "alice-token"}, {"bob", "secret", "bob-token"}};
  qp::test::DovecotPeer dovecot(options);
  std::string error;
  if (!dovecot.Start(&error)) {
    std::fprintf(stderr, "cannot start Dovecot: %s\n", error.c_str());
    return 2;
  }
  std::vector<std::string> messages = corpus == "-" ? GeneratedCorpus() : ReadCorpus(corpus);
  size_t bytes = 0;
  for (const std::string& m : messages) bytes += m.size();
  std::printf("seeding %zu messages (%.1f MiB) and one of %.0f MiB\n", messages.size(), bytes / 1048576.0,
              kLargeBytes / 1048576.0);
  // One contender alone needs only its own mailbox.
  bool many = only.empty() || only.rfind("1000/", 0) == 0, large = only.empty() || only.rfind("large/", 0) == 0;
  if (messages.size() != kMessages || (many && !Seed(dovecot, "alice", messages)) ||
      (large && !Seed(dovecot, "bob", {LargeMessage()}))) {
    std::fprintf(stderr, "cannot seed the mailboxes\n");
    return 2;
  }
  messages.clear();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::vector<Contender> all = Contenders({"alice", dovecot.Pop3Port(), dovecot.ImapPort()},
                                          {"bob", dovecot.Pop3Port(), dovecot.ImapPort()});
  if (!only.empty())
    all.erase(std::remove_if(all.begin(), all.end(), [&](const Contender& c) { return c.name.rfind(only, 0) != 0; }), all.end());
  for (int round = 0; round < rounds; ++round) {
    for (Contender& c : all) {
      double seconds = 0;
      Tally tally = TimedRun(c, &seconds);
      if (seconds < c.best) c.best = seconds, c.tally = tally;
      if (!tally.ok) c.tally.ok = false;
    }
    std::printf("round %d done\n", round + 1);
    std::fflush(stdout);
  }
  Report(all);
  CoUninitialize();
  return 0;
}
