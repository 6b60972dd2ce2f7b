// Base64 decoding alone: this project's decoder (Base64DecodeSpan, which
// allocates its exact-size result) beside GMime's
// g_mime_encoding_base64_decode_step (into a buffer allocated for each
// input as well), interleaved, best of N rounds, in GB/s of encoded input
// and as a ratio. Two inputs: every base64 body of the corpus that
// make_corpus.py writes (as the parts hold them: lines of 76 ending CR LF,
// some LF alone, some with blanks, some unbroken), and one 200 MiB block of
// 76-character CR LF lines.
//
// usage: base64_decode_bench CORPUS_DIR [ROUNDS]
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
// After the project's types: GLib defines TRUE and FALSE as macros.
#include <gmime/gmime.h>

namespace {

using Clock = std::chrono::steady_clock;

size_t LineEnd(std::string_view text, size_t at) {
  const size_t end = text.find('\n', at);
  return end == std::string_view::npos ? text.size() : end + 1;
}

bool IsBase64Header(std::string_view line) {
  constexpr std::string_view kName = "content-transfer-encoding:";
  if (line.size() < kName.size() || strncasecmp(line.data(), kName.data(), kName.size()) != 0) return false;
  std::string value(line.substr(kName.size()));
  value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }),
              value.end());
  return strcasecmp(value.c_str(), "base64") == 0;
}

bool IsBlank(std::string_view line) { return line == "\n" || line == "\r\n"; }

// Each body behind a base64 header: from the blank line after the header
// to the next line that starts with "--" (a boundary) or the end.
void CollectBodies(std::string_view message, std::vector<std::string>& bodies) {
  for (size_t at = 0; at < message.size();) {
    const size_t next = LineEnd(message, at);
    if (!IsBase64Header(message.substr(at, next - at))) {
      at = next;
      continue;
    }
    at = next;
    while (at < message.size() && !IsBlank(message.substr(at, LineEnd(message, at) - at))) at = LineEnd(message, at);
    at = std::min(message.size(), LineEnd(message, at));
    const size_t start = at;
    while (at < message.size() && message.compare(at, 2, "--") != 0) at = LineEnd(message, at);
    if (at > start) bodies.emplace_back(message.substr(start, at - start));
  }
}

std::vector<std::string> CorpusBodies(const std::string& dir) {
  std::vector<std::string> bodies;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string message{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    CollectBodies(message, bodies);
  }
  return bodies;
}

std::vector<std::string> WrappedBlock(size_t bytes) {
  std::mt19937 random(64);
  std::string raw(bytes, '\0');
  for (char& c : raw) c = static_cast<char>(random());
  char* text = nullptr;
  const int length = Base64Encode(reinterpret_cast<const BYTE*>(raw.data()), static_cast<int>(raw.size()), &text,
                                  true, 76, "\r\n");
  std::vector<std::string> block{std::string(text, static_cast<size_t>(length))};
  std::free(text);
  return block;
}

size_t DecodeProject(const std::vector<std::string>& inputs) {
  size_t total = 0;
  for (const std::string& text : inputs) {
    BYTE* bytes = nullptr;
    DWORD count = 0;
    if (Base64DecodeSpan(text.data(), text.size(), &bytes, &count)) total += count;
    std::free(bytes);
  }
  return total;
}

size_t DecodeGMime(const std::vector<std::string>& inputs) {
  size_t total = 0;
  for (const std::string& text : inputs) {
    auto* out = static_cast<unsigned char*>(std::malloc(text.size() / 4 * 3 + 4));
    int state = 0;
    guint32 save = 0;
    total += g_mime_encoding_base64_decode_step(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                                out, &state, &save);
    std::free(out);
  }
  return total;
}

struct Contender {
  const char* name;
  size_t (*decode)(const std::vector<std::string>&);
  double best = 1e30;
  size_t decoded = 0;
};

void Measure(const std::string& title, const std::vector<std::string>& inputs, int rounds) {
  size_t size = 0;
  for (const std::string& text : inputs) size += text.size();
  Contender all[] = {{"QuillpostObj", DecodeProject}, {"GMime", DecodeGMime}};
  for (int round = 0; round < rounds; ++round) {
    for (Contender& c : all) {
      const auto start = Clock::now();
      c.decoded = c.decode(inputs);
      c.best = std::min(c.best, std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  std::printf("%s: %zu inputs, %.1f MiB encoded\n", title.c_str(), inputs.size(), size / 1048576.0);
  std::printf("  %-12s %10s %8s %10s %14s\n", "decoder", "best s", "GB/s", "vs GMime", "decoded bytes");
  for (const Contender& c : all) {
    std::printf("  %-12s %10.4f %8.2f %10.2f %14zu\n", c.name, c.best, size / c.best / 1e9, all[1].best / c.best,
                c.decoded);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  g_mime_init();
  std::printf("best of %d interleaved rounds\n", rounds);
  Measure("corpus base64 bodies", CorpusBodies(argv[1]), rounds);
  Measure("200 MiB of 76-character CR LF lines", WrappedBlock(size_t{150} << 20), rounds);
  g_mime_shutdown();
  return 0;
}
