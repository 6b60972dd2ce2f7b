// The POP3 download and listing parsers driven directly with growing
// inputs. Each size is reported on its own, so a time that grows faster than
// the input (a rescan of what came before) shows as a rising per-byte cost.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "client/pop3_listing.h"
#include "client/pop3_retrieve.h"

namespace {

using qp::client::Pop3RetrieveStream;

// One line of range(0) bytes without a line feed, fed in 16 KB chunks as a
// socket hands them over, then the terminator.
void Pop3RetrieveLongLine(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::string chunk(16384, 'x');
  for (auto _ : state) {
    Pop3RetrieveStream stream(0, false);
    Pop3RetrieveStream::Step step;
    stream.Feed("+OK\r\n", &step);
    for (size_t fed = 0; fed < size; fed += chunk.size()) stream.Feed(chunk, &step);
    stream.Feed("\r\n.\r\n", &step);
    benchmark::DoNotOptimize(stream.DataLength());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(Pop3RetrieveLongLine)->RangeMultiplier(4)->Range(1 << 20, 64 << 20)->Unit(benchmark::kMillisecond);

std::string ListingBody(size_t count, bool uidl) {
  std::string body;
  for (size_t i = 1; i <= count; ++i)
    body += std::to_string(i) + (uidl ? " uid-" + std::to_string(i) : " 4096") + "\r\n";
  return body + ".\r\n";
}

// A LIST and a UIDL of range(0) messages taken apart and joined by number,
// as the listing does.
void Pop3ListingJoin(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  const std::string list = ListingBody(count, false), uidl = ListingBody(count, true);
  for (auto _ : state) {
    std::vector<qp::client::Pop3ListEntry> entries;
    std::vector<qp::client::Pop3UidlEntry> uidls;
    qp::client::ParsePop3List(list, &entries);
    qp::client::ParsePop3Uidl(uidl, &uidls);
    qp::client::Pop3UidlIndex index = qp::client::IndexUidls(uidls);
    size_t found = 0;
    for (const auto& entry : entries) found += qp::client::UidlForNumber(index, entry.number).size();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(Pop3ListingJoin)->RangeMultiplier(4)->Range(10000, 640000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
