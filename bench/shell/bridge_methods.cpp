// What the page bridge adds to the desk's two heaviest calls: a daily fee
// report of 500 rows (generate_pdf) and a fee history workbook of 100,000
// rows (download_excel). The real velmora program is started (offscreen
// unless DISPLAY is set) and its login page, which carries the bridge's
// methods, makes each call; the page times it from the call to the settled
// promise. The same call is made in this process through Api::call, with the
// same rows, alternating with the page's calls so that both see the same load
// on the machine. Before each call the machine is left a moment to settle:
// the call before it may still be freeing its rows (in either process) or
// collecting the page's garbage, which is no part of the next one.
//
// Counters: in_process_ms and bridge_ms (medians), added_ms and added_pct
// (the medians, over the iterations, of how much longer the call through the
// bridge took than the call in process just before it: the two calls of one
// iteration see the same machine, while a workbook's own time drifts by a
// fifth between iterations), and page_text_ms (the median time the page
// takes to make the arguments' one flat text: a part of added_ms that the
// program cannot shorten). Targets: added_pct at most 20 for the report and
// at most 15 for the workbook.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/api.h"
#include "common/clock.h"
#include "common/json.h"
#include "config/hospital_config.h"
#include "devtools.h"
#include "support/temp_folder.h"
#include "support/sample_rows.h"

namespace {
namespace fs = std::filesystem;
using velmora::Json;
using namespace velmora::bench;

// The rows of both sides, made by the same rules in C++ (bench/support/
// sample_rows.h: a day of bookings with Latin names, as the report benchmark
// uses, and fee history rows, as the workbook benchmark uses) and in the page.
const char* kPageRows = R"(
  window.benchRows = {
    day_of_bookings(n) {
      const names = ['Aarav Sharma', 'Priya Venkataraman', 'Mohammed Irfan Qureshi', 'Lakshmi Narayanan',
                     'Rahul Deshpande', 'Ananya Chatterjee', 'Sandeep Kumar Reddy', 'Fatima Begum'];
      const data = [];
      for (let i = 0; i < n; i++)
        data.push({ p_name: names[i % 8], p_age: 18 + i % 60, gender: i % 2 ? 'Male' : 'Female',
                    p_address: 'House ' + i + ', MG Road, Bengaluru', p_mob_nu: '98450' + (10000 + i),
                    p_type: i % 3 ? 'Follow-up' : 'New', conslt_fee: i % 4 ? 300 : '500',
                    pay_type: i % 2 ? 'Online' : 'Cash' });
      return data;
    },
    history_rows(n) {
      const rows = [];
      for (let i = 0; i < n; i++)
        rows.push({ phid: 100000 + i, date: '2025-03-' + (1 + i % 28), name: 'Patient Number ' + i,
                    fathername: 'Father of ' + i, age: String(1 + i % 90), gender: i % 2 ? 'M' : 'F',
                    address: (i % 500) + ' Long Market Road, Ward ' + (i % 40), mob: String(9000000000 + i % 20000),
                    drname: 'Dr. Doctor ' + (i % 200), btype: i % 3 ? 'Revisit' : 'New',
                    fee: i % 5 ? 300 + i % 7 * 50 : '250' });
      return rows;
    },
  };
  true
)";

// The program with its login page, and an Api of this process over a
// configuration and a documents folder of its own.
class Desk {
 public:
  Desk() : home_(fs::u8path(folder_.path())), port_(free_port()) {
    program_ = std::make_unique<ProgramRun>(home_, port_);
    for (int tries = 0; ws_.empty(); ++tries) {
      if (tries > 10000) throw std::runtime_error("the login page did not appear");
      ws_ = page_target(port_, "qrc:/velmora/login");
      if (ws_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int tries = 0; value("typeof window.velmora?.api?.generate_pdf") != "function"; ++tries) {
      if (tries > 2000) throw std::runtime_error("the login page's bridge did not come up");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    value(kPageRows);

    config_.replace(velmora::default_config());
    velmora::ApiContext context;
    context.config = &config_;
    context.clock = &clock_;
    context.documents_dir = (home_ / "in-process").string();
    api_ = std::make_unique<velmora::Api>(context);
  }
  ~Desk() { program_.reset(); }

  // The value of `expression` in the login page; throws when it fails.
  Json value(const std::string& expression) {
    Json answer = evaluate(port_, ws_, expression);
    if (!answer.contains("result") || !answer["result"].contains("result") ||
        answer["result"].contains("exceptionDetails"))
      throw std::runtime_error("the page answered " + answer.dump().substr(0, 500));
    return answer["result"]["result"].value("value", Json());
  }

  const velmora::Api& api() const { return *api_; }

 private:
  TempFolder folder_;  // removed after the program has gone
  fs::path home_;
  int port_;
  std::string ws_;
  std::unique_ptr<ProgramRun> program_;
  velmora::HospitalConfig config_;
  velmora::SystemClock clock_;
  std::unique_ptr<velmora::Api> api_;
};

// Made by the first benchmark that needs it; it ends, and the program with
// it, while Qt's application still exists.
Desk& desk() {
  static std::unique_ptr<Desk> the_desk;
  if (!the_desk) {
    the_desk = std::make_unique<Desk>();
    qAddPostRoutine([] { the_desk.reset(); });
  }
  return *the_desk;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One method with `rows` made by `maker` (the name of the rule on both
// sides): each iteration makes the call once in process and once from the
// page; the iteration's time is the page's.
void measure(benchmark::State& state, const std::string& method, const std::string& maker, const Json& rows,
             const std::string& doctor, std::chrono::milliseconds settle) {
  Desk& d = desk();
  const std::string made = "window.benchArgs = [benchRows." + maker + "(" + std::to_string(rows.size()) + "), " +
                           Json(doctor).dump() + "]; JSON.stringify(benchArgs[0]).length";
  if (d.value(made).get<std::size_t>() != rows.dump().size())
    throw std::runtime_error("the page's rows are not this process's rows");
  const Json args = Json::array({rows, doctor});
  const std::string call = "(async () => { const t0 = performance.now(); await window.velmora.api." + method +
                           "(...benchArgs); return performance.now() - t0; })()";
  // What the page alone must do for any call of these arguments: turn them
  // into one flat text (the first slice taken flattens what JSON.stringify
  // made).
  const std::string text_only =
      "(() => { const t0 = performance.now(); JSON.stringify(benchArgs).slice(0, 1); return performance.now() - t0; })()";
  // One call each way first: the first report reads the fonts, the first
  // call from the page starts a worker.
  d.api().call(method, args);
  d.value(call);

  std::vector<double> in_process, bridge, page_text;
  for (auto _ : state) {
    std::this_thread::sleep_for(settle);
    const auto t0 = std::chrono::steady_clock::now();
    const Json answer = d.api().call(method, args);
    in_process.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(answer);
    std::this_thread::sleep_for(settle);
    bridge.push_back(d.value(call).get<double>());
    state.SetIterationTime(bridge.back() / 1000.0);
    page_text.push_back(d.value(text_only).get<double>());
  }
  std::vector<double> added_ms, added_pct;
  for (std::size_t i = 0; i < bridge.size(); ++i) {
    added_ms.push_back(bridge[i] - in_process[i]);
    if (in_process[i] > 0) added_pct.push_back((bridge[i] / in_process[i] - 1.0) * 100.0);
  }
  state.counters["in_process_ms"] = median(in_process);
  state.counters["bridge_ms"] = median(bridge);
  state.counters["added_ms"] = median(added_ms);
  state.counters["added_pct"] = median(added_pct);
  state.counters["page_text_ms"] = median(page_text);
  state.counters["rows"] = static_cast<double>(rows.size());
}

void BM_GeneratePdfThroughBridge(benchmark::State& state) {
  measure(state, "generate_pdf", "day_of_bookings", day_of_bookings(static_cast<int>(state.range(0))), "Dr. Bench",
          std::chrono::milliseconds(20));
}
BENCHMARK(BM_GeneratePdfThroughBridge)->Arg(500)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DownloadExcelThroughBridge(benchmark::State& state) {
  measure(state, "download_excel", "history_rows", history_rows(static_cast<int>(state.range(0))), "Dr. Bench",
          std::chrono::milliseconds(300));
}
BENCHMARK(BM_DownloadExcelThroughBridge)->Arg(100000)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmora::bench::run_benchmarks(argc, argv); }
