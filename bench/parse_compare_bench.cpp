// Parses a corpus of .eml files with this project (activated by ProgID and
// called early-bound, as a host does), GMime and mimetic, doing the same
// work for every message: every header field's key and decoded value of the
// message and every part, Subject/From/To/Cc/date, both bodies, every
// attachment's headers, name and decoded bytes, nested messages walked.
// The three run interleaved, best of N rounds, and the rates are printed
// with their ratios.
//
// usage: parse_compare_bench CORPUS_DIR [ROUNDS [ONLY]]
// ONLY (QuillpostObj, GMime or mimetic) runs that parser alone, for callgrind:
//   valgrind --tool=callgrind --toggle-collect='*TimedRun*' ...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/parse_work.h"
#include "bench/registered_module.h"
#include "platform/com/module.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace qp::bench;

std::vector<std::string> ReadCorpus(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> messages;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    messages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return messages;
}

struct ProjectRun {
  CLSID clsid{};
  std::vector<VARIANT> messages;  // what a host holds before it calls Load

  explicit ProjectRun(const std::vector<std::string>& corpus) {
    CLSIDFromProgID(u"QuillpostObj.Mail", &clsid);
    for (const std::string& raw : corpus) messages.push_back(ByteArrayOf(raw));
  }
  ~ProjectRun() {
    for (VARIANT& v : messages) VariantClear(&v);
  }
  bool Run(Tally& tally) {
    for (VARIANT& message : messages) {
      IMail* mail = NewMail(clsid);
      if (!mail) return false;
      if (SUCCEEDED(mail->Load(message))) ReadMail(clsid, mail, tally, 0);
      mail->Release();
    }
    return true;
  }
};

bool GmimeRun(const std::vector<std::string>& corpus, Tally& tally) {
  for (const std::string& raw : corpus) GmimeReadOne(raw, tally);
  return true;
}

bool MimeticRun(const std::vector<std::string>& corpus, Tally& tally) {
  for (const std::string& raw : corpus) MimeticReadOne(raw, tally);
  return true;
}

// ---- the interleaved rounds ---------------------------------------------

struct Contender {
  const char* name = "";
  double best = 1e30;
  Tally tally;
};

// Not inlined, so that callgrind can count the timed work alone.
template <class F>
__attribute__((noinline)) void TimedRun(F& run, Tally& tally) {
  run(tally);
}

template <class F>
void Time(Contender& who, const char* only, F&& run) {
  if (*only && std::strcmp(only, who.name) != 0) return;
  Tally tally;
  const auto start = Clock::now();
  TimedRun(run, tally);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  who.best = std::min(who.best, seconds);
  who.tally = tally;
}

bool Ran(const Contender& c) { return c.best < 1e30; }

// How many times faster than the peer c ran; 0 when either did not run.
double Ratio(const Contender& c, const Contender& peer) { return Ran(c) && Ran(peer) ? peer.best / c.best : 0; }

void Report(const std::vector<Contender>& all, double mib) {
  std::printf("%-12s %10s %10s %8s %10s %12s %12s\n", "parser", "best s", "MiB/s", "vs GMime", "vs mimetic",
              "fields", "decoded B");
  for (const Contender& c : all) {
    if (!Ran(c)) continue;  // ONLY named another
    std::printf("%-12s %10.3f %10.1f %8.2f %10.2f %12zu %12zu\n", c.name, c.best, mib / c.best, Ratio(c, all[1]),
                Ratio(c, all[2]), c.tally.fields, c.tally.bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const char* only = argc > 3 ? argv[3] : "";
  const std::vector<std::string> corpus = ReadCorpus(argv[1]);
  size_t bytes = 0;
  for (const std::string& m : corpus) bytes += m.size();
  const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf("corpus: %zu messages, %.1f MiB, best of %d interleaved rounds\n", corpus.size(), mib, rounds);
  if (!qp::bench::RegisterBuiltModule(std::string(QP_BINARY_DIR) + "/QuillpostObj.so")) return 2;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  g_mime_init();
  int status = 0;
  {
    ProjectRun project(corpus);
    std::vector<Contender> all(3);
    all[0].name = "QuillpostObj";
    all[1].name = "GMime";
    all[2].name = "mimetic";
    for (int round = 0; round < rounds && status == 0; ++round) {
      Time(all[0], only, [&](Tally& t) { status = project.Run(t) ? 0 : 1; });
      Time(all[1], only, [&](Tally& t) { GmimeRun(corpus, t); });
      Time(all[2], only, [&](Tally& t) { MimeticRun(corpus, t); });
    }
    if (status == 0) Report(all, mib);
    else std::fprintf(stderr, "QuillpostObj.Mail cannot be activated\n");
  }
  g_mime_shutdown();
  CoUninitialize();
  return status;
}
