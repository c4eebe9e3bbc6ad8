// Process start to login page loaded: the velmora program is started afresh
// for each repetition, and the moment its login page finished loading is read
// from the page itself (performance.timeOrigin plus the navigation's
// loadEventEnd, both wall-clock), so that finding the page over the DevTools
// protocol adds nothing to the figure. Runs offscreen unless DISPLAY is set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "devtools.h"
#include "support/temp_folder.h"

namespace {
namespace fs = std::filesystem;
using velmora::Json;
using namespace velmora::bench;

// Starts the program and answers the milliseconds from just before the start
// to the end of its login page's load event.
double start_to_login_loaded(const fs::path& home) {
  const int port = free_port();
  const double started = now_ms();
  ProgramRun run(home, port);

  std::string ws_path;
  for (int tries = 0; ws_path.empty(); ++tries) {
    if (tries > 10000) throw std::runtime_error("the login page did not appear");
    ws_path = page_target(port, "qrc:/velmora/login");
    if (ws_path.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Json command = Json::object();
  command["id"] = 1;
  command["method"] = "Runtime.evaluate";
  command["params"] = Json::object();
  command["params"]["awaitPromise"] = true;
  command["params"]["returnByValue"] = true;
  command["params"]["expression"] = R"(new Promise((resolve) => {
      const end = () => {
        const n = performance.getEntriesByType('navigation')[0];
        resolve(performance.timeOrigin + (n && n.loadEventEnd ? n.loadEventEnd : performance.now()));
      };
      if (document.readyState === 'complete') setTimeout(end, 0);
      else addEventListener('load', () => setTimeout(end, 0));
    }))";
  // The page may still be replacing its first, empty document: ask again.
  Json answer;
  for (int tries = 0; tries < 100; ++tries) {
    answer = devtools_call(port, ws_path, command);
    if (!answer.contains("error")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!answer.contains("result") || !answer["result"].contains("result"))
    throw std::runtime_error("DevTools answered " + answer.dump());
  const double loaded = answer["result"]["result"]["value"].get<double>();
  return loaded - started;
}

void BM_ProcessStartToLoginPageLoaded(benchmark::State& state) {
  const TempFolder folder;
  const fs::path home = fs::u8path(folder.path());
  start_to_login_loaded(home);  // the first start writes the configuration and the database
  for (auto _ : state) state.SetIterationTime(start_to_login_loaded(home) / 1000.0);
}
BENCHMARK(BM_ProcessStartToLoginPageLoaded)
    ->Iterations(1)
    ->Repetitions(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace

int main(int argc, char** argv) { return velmora::bench::run_benchmarks(argc, argv); }
