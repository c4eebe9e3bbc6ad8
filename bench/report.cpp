// Daily fee report: from the call to the file on disk, for a day of 500 and
// of 5,000 bookings, with Latin names (names:0), with a name outside CP1252
// on every tenth row, drawn in the Unicode fallback font (names:1), and with
// a Hindi name on every row, shaped and drawn in a script font (names:2);
// for 500 rows also Urdu (names:3), Tamil (names:4) and Latin letters outside
// CP1252 on every row (names:5), and a report of one such row.
// Targets: 500 rows at most 5 ms median, 5,000 rows at most 50 ms, peak
// memory growth at most 20 MB (counter peak_growth_MB); a repeated report of
// Hindi names within 1.3 times the time of the Latin one, and of any names
// (names:1 to 5) within 1.6 times for 500 rows. first_call_ms is
// the time of the benchmark's first report in the run: for the first one
// with Hindi names, the call that reads the script fonts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "common/clock.h"
#include "config/hospital_config.h"
#include "printouts/report/report.h"
#include "support/peak_memory.h"
#include "support/sample_rows.h"
#include "support/temp_folder.h"

namespace {

using velmora::Json;
using velmora::bench::day_of_bookings;

void BM_GenerateReport(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int names = static_cast<int>(state.range(1));
  velmora::HospitalConfig config;
  config.replace(velmora::default_config());
  velmora::FixedClock clock(velmora::LocalTime{2025, 3, 5, 10, 30, 0});
  const velmora::bench::TempFolder folder;
  const std::string& dir = folder.path();
  Json data = day_of_bookings(rows, names);
  Json doctor = "Dr. Example One";

  // Peak memory growth of the first call, measured outside the timed loop:
  // the resident size at its highest during the call less the size before.
  const velmora::bench::PeakMemory memory;
  const auto start = std::chrono::steady_clock::now();
  velmora::generate_pdf(config, clock, dir, data, doctor);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double peak_growth_mb = memory.growth_mb();
  // The benchmark runs this function more than once: the first call is the
  // one of its first run.
  static std::map<std::pair<int, int>, double> first_call;
  const double first_ms = first_call.try_emplace({rows, names}, ms).first->second;

  for (auto _ : state) benchmark::DoNotOptimize(velmora::generate_pdf(config, clock, dir, data, doctor));

  state.counters["peak_growth_MB"] = peak_growth_mb;
  state.counters["first_call_ms"] = first_ms;
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_GenerateReport)
    ->ArgNames({"rows", "names"})
    ->Args({500, 0})
    ->Args({5000, 0})
    ->Args({500, 1})
    ->Args({5000, 1})
    ->Args({500, 2})
    ->Args({5000, 2})
    ->Args({500, 3})
    ->Args({500, 4})
    ->Args({500, 5})
    ->Args({1, 0})
    ->Args({1, 5})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
