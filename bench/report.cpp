// Daily fee report: from the call to the file on disk, for a day of 500 and
// of 5,000 bookings. Targets: 500 rows at most 5 ms median, 5,000 rows at
// most 50 ms, peak memory growth at most 20 MB (counter peak_growth_MB).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/clock.h"
#include "config/hospital_config.h"
#include "printouts/report/report.h"

namespace {

using velmora::Json;

Json day_of_bookings(int n, bool unicode) {
  static const char* names[] = {"Aarav Sharma",    "Priya Venkataraman", "Mohammed Irfan Qureshi", "Lakshmi Narayanan",
                                "Rahul Deshpande", "Ananya Chatterjee",  "Sandeep Kumar Reddy",    "Fatima Begum"};
  Json data = Json::array();
  for (int i = 0; i < n; ++i) {
    std::string name = names[i % 8];
    if (unicode && i % 10 == 0) name = "\xC5\x8Cno \xE2\x82\xB9 " + name;  // "Ōno ₹ ..."
    data.push_back({{"p_name", name},
                    {"p_age", 18 + i % 60},
                    {"gender", i % 2 ? "Male" : "Female"},
                    {"p_address", "House " + std::to_string(i) + ", MG Road, Bengaluru"},
                    {"p_mob_nu", "98450" + std::to_string(10000 + i)},
                    {"p_type", i % 3 ? "Follow-up" : "New"},
                    {"conslt_fee", i % 4 ? Json(300) : Json("500")},
                    {"pay_type", i % 2 ? "Online" : "Cash"}});
  }
  return data;
}

long kib_of(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == field) {
      in >> value;
      return value;
    }
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_GenerateReport(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const bool unicode = state.range(1) != 0;
  velmora::HospitalConfig config;
  config.replace(velmora::default_config());
  velmora::FixedClock clock(velmora::LocalTime{2025, 3, 5, 10, 30, 0});
  std::string dir =
      (std::filesystem::temp_directory_path() / ("velmora-bench-report-" + std::to_string(::getpid()))).string();
  Json data = day_of_bookings(rows, unicode);
  Json doctor = "Dr. Example One";

  // Peak memory growth of the first call, measured outside the timed loop:
  // the resident size at its highest during the call less the size before.
  malloc_trim(0);
  reset_peak();
  long before = kib_of("VmRSS:");
  velmora::generate_pdf(config, clock, dir, data, doctor);
  long peak = kib_of("VmHWM:");

  for (auto _ : state) benchmark::DoNotOptimize(velmora::generate_pdf(config, clock, dir, data, doctor));

  state.counters["peak_growth_MB"] = static_cast<double>(peak - before) / 1024.0;
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_GenerateReport)
    ->ArgNames({"rows", "unicode"})
    ->Args({500, 0})
    ->Args({5000, 0})
    ->Args({500, 1})
    ->Args({5000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
