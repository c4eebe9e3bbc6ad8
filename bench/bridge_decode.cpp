// Decoding the page bridge's text of calls: a workbook's 100,000 fee history
// rows (23 MB) and a report's 500 bookings, each as one call, read by the
// bridge's reader and by nlohmann's parser with the same depth bound.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "app/shell/bridge_codec.h"
#include "common/json.h"
#include "common/json_bounds.h"
#include "support/sample_rows.h"

namespace {
using velmora::Json;
using velmora::bench::history_rows;

// The text the page sends for one download_excel of `n` rows.
std::string batch(int n) {
  return Json::array({Json::array({7, "download_excel", Json::array({history_rows(n), "Dr. Bench"})})}).dump();
}

constexpr std::size_t kDepth = velmora::bridge::kCallFrameDepth + velmora::kMaxJsonDepth;

void run(benchmark::State& state, velmora::JsonCut (*read)(std::string_view, std::size_t)) {
  const std::string text = batch(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Only the reading is timed: the value is freed after its call has run.
    const auto t0 = std::chrono::steady_clock::now();
    velmora::JsonCut cut = read(text, kDepth);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(cut);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadCalls(benchmark::State& state) { run(state, velmora::parse_json_cut); }
BENCHMARK(BM_ReadCalls)->Arg(500)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReadCallsWithNlohmann(benchmark::State& state) { run(state, velmora::parse_json_cut_sax); }
BENCHMARK(BM_ReadCallsWithNlohmann)->Arg(500)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole decoder: reading, and taking the calls out of the batch.
void BM_DecodeCalls(benchmark::State& state) {
  const std::string text = batch(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto calls = velmora::bridge::decode_calls(text);
    benchmark::DoNotOptimize(calls);
  }
}
BENCHMARK(BM_DecodeCalls)->Arg(500)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
