// A fee history of ten years through the page bridge: get_history of all
// 1,000,000 bookings of the register, called by the real velmora program's
// login page over its bridge and timed in the page from the call to the
// settled promise (rows counted there). The program's peak resident memory
// during the call is read from /proc (its peak mark reset before each call).
//
// Counters: bridge_ms (median), in_process_ms (the median time to make the
// answer's text in this process, from the same register), peak_mb (the program's highest resident size
// during a call, the largest of the iterations), added_mb (that peak less
// the size before the call), rows. Targets: bridge_ms at most 5,000 and
// peak_mb at most 1,024.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "devtools.h"
#include "support/ten_years.h"

namespace {
namespace fs = std::filesystem;
using velmora::Json;
using namespace velmora::bench;

// A "<field>: <n> kB" line of /proc/<pid>/status in MiB, or -1.
double status_mb(qint64 pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return static_cast<double>(std::strtol(line.c_str() + key.size(), nullptr, 10)) / 1024;
  return -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_GetHistoryTenYearsThroughBridge(benchmark::State& state) {
  const fs::path home = fs::temp_directory_path() / ("velmora-bench-history-" + std::to_string(QCoreApplication::applicationPid()));
  fs::remove_all(home);
  fs::create_directories(home / "AppData" / "Velmora");
  fs::copy_file(ten_years_register(), home / "AppData" / "Velmora" / "Hospital_data_DB.db");
  const int port = free_port();
  {
    ProgramRun program(home, port);
    std::string ws;
    for (int tries = 0; ws.empty(); ++tries) {
      if (tries > 20000) throw std::runtime_error("the login page did not appear");
      ws = page_target(port, "qrc:/velmora/login");
      if (ws.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto value = [&](const std::string& expression) {
      Json answer = evaluate(port, ws, expression);
      if (!answer.contains("result") || !answer["result"].contains("result") ||
          answer["result"].contains("exceptionDetails"))
        throw std::runtime_error("the page answered " + answer.dump().substr(0, 500));
      return answer["result"]["result"].value("value", Json());
    };
    for (int tries = 0; value("typeof window.velmora?.api?.get_history") != "function"; ++tries) {
      if (tries > 4000) throw std::runtime_error("the login page's bridge did not come up");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string call =
        "(async () => { const t0 = performance.now(); "
        "const rows = await window.velmora.api.get_history('0000-01-01', '9999-12-31', 'all'); "
        "return [performance.now() - t0, rows.length]; })()";
    std::vector<double> times;
    double peak = 0, added = 0, rows = 0;
    for (auto _ : state) {
      // The page's garbage of the call before, then the peak mark reset.
      value("new Promise((done) => setTimeout(() => done(1), 500))");
      std::ofstream("/proc/" + std::to_string(program.pid()) + "/clear_refs") << "5";
      const double before = status_mb(program.pid(), "VmRSS");
      const Json r = value(call);
      const double high = status_mb(program.pid(), "VmHWM");
      times.push_back(r[0].get<double>());
      rows = r[1].get<double>();
      peak = std::max(peak, high);
      added = std::max(added, high - before);
      state.SetIterationTime(times.back() / 1000.0);
    }
    if (rows != static_cast<double>(kTenYearsBookings)) state.SkipWithError("not every booking came back");
    state.counters["bridge_ms"] = median(times);
    state.counters["peak_mb"] = peak;
    state.counters["added_mb"] = added;
    state.counters["rows"] = rows;
  }
  // The same answer's text made in this process, for how much of the time
  // is the register's.
  {
    velmora::BookingStore store((home / "AppData" / "Velmora" / "Hospital_data_DB.db").string());
    std::vector<double> in_process;
    for (int i = 0; i < 3; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      const std::string text = velmora::get_history_text(store, "0000-01-01", "9999-12-31", "all");
      in_process.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      benchmark::DoNotOptimize(text.data());
    }
    state.counters["in_process_ms"] = median(in_process);
  }
  std::error_code ec;
  fs::remove_all(home, ec);
}
BENCHMARK(BM_GetHistoryTenYearsThroughBridge)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
