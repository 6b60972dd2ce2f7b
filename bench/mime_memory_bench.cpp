// Memory and scaling of the parse, this project (activated by ProgID and
// called early-bound, as a host does) beside GMime and mimetic, each doing
// the work of parse_work.h on generated single messages:
//   base64   one message with a 200 MiB base64 attachment: peak RSS / size
//   text     one 50 MiB text body: peak RSS / size
//   parts    10,000 small parts: cost per part
//   tiny     a message of a few lines: fixed cost per message
//   nested1 / nested64   one multipart level, and 64 nested ones: time per MiB
// Every case and parser runs in a process of its own (this program started
// again), so each peak RSS is that case's alone.
//
// usage: mime_memory_bench [DIVISOR]   (the two big messages divided by DIVISOR)
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/parse_work.h"
#include "bench/registered_module.h"
#include "platform/com/module.h"

namespace {

using namespace qp::bench;
using Clock = std::chrono::steady_clock;
constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kParts = 10000;
const char* const kParsers[] = {"QuillpostObj", "GMime", "mimetic"};

// ---- generated messages -------------------------------------------------

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// About size characters of base64 of pseudo-random bytes, in lines of 76.
std::string Base64Text(size_t size, uint32_t seed) {
  std::string out;
  out.reserve(size + size / 38 + 4);
  while (out.size() < size) {
    for (int i = 0; i < 19; ++i) {  // 19 groups: one line of 76
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      for (int k = 0; k < 4; ++k) out += kAlphabet[(seed >> (6 * k)) & 63];
    }
    out += "\r\n";
  }
  return out;
}

std::string Head(const char* type) {
  return std::string("From: \"Sender\" <sender@example.org>\r\nTo: rcpt@example.org\r\nSubject: scaling case\r\n"
                     "Date: Mon, 28 Dec 2026 03:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: ") +
         type + "\r\n\r\n";
}

std::string TextLines(size_t size) {
  static const char kLine[] = "The quick brown fox jumps over the lazy dog, again and again and again.\r\n";
  std::string out;
  out.reserve(size + sizeof kLine);
  while (out.size() < size) out += kLine;
  return out;
}

std::string PartOf(const std::string& boundary, const std::string& header, const std::string& body) {
  return "--" + boundary + "\r\n" + header + "\r\n" + body;
}

std::string AttachmentPart(const std::string& boundary, size_t n, const std::string& base64) {
  const std::string name = "part" + std::to_string(n) + ".bin";
  return PartOf(boundary,
                "Content-Type: application/octet-stream; name=\"" + name +
                    "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" +
                    name + "\"\r\n",
                base64);
}

std::string TextPart(const std::string& boundary, const std::string& text) {
  return PartOf(boundary, "Content-Type: text/plain; charset=us-ascii\r\n", text);
}

std::string Base64Message(size_t size) {
  return Head("multipart/mixed; boundary=\"b\"") + TextPart("b", TextLines(200)) +
         AttachmentPart("b", 1, Base64Text(size, 7)) + "--b--\r\n";
}

std::string TextMessage(size_t size) {
  return Head("text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit") + TextLines(size);
}

std::string PartsMessage(size_t parts) {
  std::string out = Head("multipart/mixed; boundary=\"b\"") + TextPart("b", TextLines(200));
  const std::string small = Base64Text(64, 3);
  for (size_t i = 0; i < parts; ++i) out += AttachmentPart("b", i, small);
  return out + "--b--\r\n";
}

std::string TinyMessage() { return Head("text/plain") + "Hello.\r\n"; }

// Each level a text part, a 16 KiB attachment and (but the last) the next
// level as its third part.
std::string NestedBody(int level, int levels) {
  const std::string b = "level" + std::to_string(level);
  std::string out = TextPart(b, TextLines(1024)) + AttachmentPart(b, level, Base64Text(16384, level + 1));
  if (level + 1 < levels) {
    const std::string inner = "level" + std::to_string(level + 1);
    out += PartOf(b, "Content-Type: multipart/mixed; boundary=\"" + inner + "\"\r\n", NestedBody(level + 1, levels));
  }
  return out + "--" + b + "--\r\n";
}

std::string NestedMessage(int levels) {
  return Head("multipart/mixed; boundary=\"level0\"") + NestedBody(0, levels);
}

// ---- one case in a process of its own -------------------------------------

struct Case {
  const char* name;
  bool memory;  // peak RSS measured, else time
  int rounds;
  int repeat;  // messages per round
};

const Case kCases[] = {
    {"base64", true, 1, 1}, {"text", true, 1, 1},        {"tiny", false, 5, 2000},
    {"parts", false, 5, 1},   {"nested1", false, 5, 20}, {"nested64", false, 5, 1},
};

std::string MessageFor(const std::string& name, size_t divisor) {
  if (name == "base64") return Base64Message(200 * kMiB / divisor);
  if (name == "text") return TextMessage(50 * kMiB / divisor);
  if (name == "parts") return PartsMessage(kParts);
  if (name == "tiny") return TinyMessage();
  return NestedMessage(name == "nested1" ? 1 : 64);
}

// A field of /proc/self/status in KiB.
size_t StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::strtoul(line.c_str() + n + 1, nullptr, 10);
  }
  return 0;
}

// The high-water mark starts again from what the process holds now.
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// What a host does: holds the message, parses it, reads all of it.
class Reader {
 public:
  explicit Reader(const std::string& parser) : parser_(parser) {
    if (parser_ == "QuillpostObj") {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      CLSIDFromProgID(u"QuillpostObj.Mail", &clsid_);
      IMail* first = NewMail(clsid_);  // the module loaded before the baseline
      Release(first);
    } else if (parser_ == "GMime") {
      g_mime_init();
    }
  }
  // Takes the message as the host keeps it.
  void Hold(std::string raw) {
    if (parser_ != "QuillpostObj") {
      raw_ = std::move(raw);
      return;
    }
    message_ = ByteArrayOf(raw);
    raw.clear();
    raw.shrink_to_fit();
  }
  size_t Read(Tally& tally) {
    if (parser_ == "GMime") {
      GmimeReadOne(raw_, tally);
    } else if (parser_ == "mimetic") {
      MimeticReadOne(raw_, tally);
    } else if (IMail* mail = NewMail(clsid_)) {
      if (SUCCEEDED(mail->Load(message_))) ReadMail(clsid_, mail, tally, 0);
      mail->Release();
    }
    return tally.bytes;
  }

 private:
  std::string parser_;
  std::string raw_;
  VARIANT message_{};
  CLSID clsid_{};
};

// Prints "size base held peak held-output seconds" (KiB, seconds).
int RunCase(const Case& c, const std::string& parser, size_t divisor) {
  Reader reader(parser);
  malloc_trim(0);
  const size_t base = StatusKiB("VmRSS");
  std::string raw = MessageFor(c.name, divisor);
  const size_t size = raw.size();
  reader.Hold(std::move(raw));
  malloc_trim(0);
  const size_t held = StatusKiB("VmRSS");
  ResetPeak();
  double best = 1e30;
  Tally tally;
  for (int round = 0; round < c.rounds; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < c.repeat; ++i) reader.Read(tally);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / c.repeat);
  }
  std::printf("%zu %zu %zu %zu %zu %.9f\n", size / 1024, base, held, StatusKiB("VmHWM"), tally.held / 1024, best);
  return tally.bytes || tally.text ? 0 : 1;
}

// ---- the parent: every case and parser, then the table ------------------------

struct Figures {
  double size = 0, base = 0, held = 0, peak = 0, output = 0, seconds = 0;
  bool ok = false;
};

Figures RunChild(const char* self, const Case& c, const char* parser, const std::string& divisor) {
  int pipeEnds[2];
  Figures f;
  if (pipe(pipeEnds) != 0) return f;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeEnds[1], 1);
    close(pipeEnds[0]);
    execl(self, self, "--case", c.name, parser, divisor.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  FILE* in = fdopen(pipeEnds[0], "r");
  f.ok = in && std::fscanf(in, "%lf %lf %lf %lf %lf %lf", &f.size, &f.base, &f.held, &f.peak, &f.output, &f.seconds) == 6;
  if (in) std::fclose(in);
  int status = 0;
  waitpid(pid, &status, 0);
  f.ok = f.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return f;
}

void PrintMemory(const char* name, const char* parser, const Figures& f) {
  const double grown = f.peak - f.base;  // the message the host holds included
  std::printf("%-9s %-12s %9.1f %11.2f %15.2f %14.2f %10.3f\n", name, parser, f.size / 1024, grown / f.size,
              (grown - f.size) / f.size, (grown - f.size - f.output) / f.size, f.seconds);
}

void PrintTime(const char* name, const char* parser, const Figures& f, double tiny) {
  const double us = f.seconds * 1e6;
  std::printf("%-9s %-12s %9.0f %12.1f %12.1f", name, parser, f.size, us, f.size / 1024 / f.seconds);
  if (std::strcmp(name, "parts") == 0) std::printf("   %.2f us per part", (us - tiny * 1e6) / kParts);
  std::printf("\n");
}

int RunAll(const char* self, const std::string& divisor) {
  if (!RegisterBuiltModule(std::string(QP_BINARY_DIR) + "/QuillpostObj.so")) return 2;
  std::printf("%-9s %-12s %9s %11s %15s %14s %10s\n", "memory", "parser", "size MiB", "peak/size",
              "beyond message", "beyond held", "s");
  for (const Case& c : kCases) {
    if (!c.memory) continue;
    for (const char* parser : kParsers) {
      const Figures f = RunChild(self, c, parser, divisor);
      if (f.ok) PrintMemory(c.name, parser, f);
      else std::printf("%-9s %-12s failed\n", c.name, parser);
    }
  }
  std::printf("\n%-9s %-12s %9s %12s %12s\n", "time", "parser", "size KiB", "us/message", "MiB/s");
  for (const char* parser : kParsers) {
    double tiny = 0;
    for (const Case& c : kCases) {
      if (c.memory) continue;
      const Figures f = RunChild(self, c, parser, divisor);
      if (!f.ok) {
        std::printf("%-9s %-12s failed\n", c.name, parser);
        continue;
      }
      if (std::strcmp(c.name, "tiny") == 0) tiny = f.seconds;
      PrintTime(c.name, parser, f, tiny);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--case") == 0) {
    for (const Case& c : kCases) {
      if (c.name == std::string(argv[2])) return RunCase(c, argv[3], std::max(1, std::atoi(argv[4])));
    }
    return 2;
  }
  const std::string divisor = argc > 1 ? argv[1] : "1";
  return RunAll("/proc/self/exe", divisor);
}
