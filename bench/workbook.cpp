// The fee history workbook: time to write n rows, and the peak memory that one
// call adds on top of the rows it is given.
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "common/clock.h"
#include "common/json.h"
#include "printouts/workbook/workbook.h"
#include "support/peak_memory.h"
#include "support/sample_rows.h"
#include "support/temp_folder.h"

namespace {
namespace fs = std::filesystem;
using velmora::Json;
using velmora::bench::history_rows;

// Peak resident memory that one call adds: the peak mark is reset to the
// current size first (Linux clear_refs), then read after the call.
double peak_growth_mb(const velmora::Clock& clock, const std::string& dir, const Json& rows) {
  const velmora::bench::PeakMemory memory;
  velmora::save_history_to_excel(clock, dir, rows, "Dr. Bench");
  return memory.growth_mb();
}

void BM_SaveHistoryToExcel(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Json rows = history_rows(n);
  velmora::bench::TempFolder folder;
  velmora::FixedClock clock({2025, 3, 5, 14, 30, 12});
  state.counters["peak_rss_growth_MB"] = peak_growth_mb(clock, folder.path(), rows);
  for (auto _ : state) {
    try {
      velmora::save_history_to_excel(clock, folder.path(), rows, "Dr. Bench");
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  state.counters["rows"] = n;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SaveHistoryToExcel)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

// The same cells written straight through the XLSX writer in constant
// memory, with nothing else: the floor under the figures above.
void BM_WriterAlone(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Json rows = history_rows(n);
  velmora::bench::TempFolder folder;
  const std::string file = folder.path() + "/alone.xlsx";
  const char* keys[] = {"phid",    "date", "name",   "fathername", "age", "gender",
                        "address", "mob",  "drname", "btype",      "fee"};
  for (auto _ : state) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(folder.path().c_str());
    lxw_workbook* wb = workbook_new_opt(file.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Fee History");
    for (int r = 0; r < n; ++r)
      for (lxw_col_t c = 0; c < 11; ++c) {
        const Json& v = rows[r][keys[c]];
        if (v.is_string())
          worksheet_write_string(ws, r + 1, c, v.get_ref<const std::string&>().c_str(), nullptr);
        else
          worksheet_write_number(ws, r + 1, c, v.get<double>(), nullptr);
      }
    if (workbook_close(wb) != LXW_NO_ERROR) {
      state.SkipWithError("workbook_close failed");
      break;
    }
  }
  state.counters["rows"] = n;
}
BENCHMARK(BM_WriterAlone)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

}  // namespace
