// The page bridge's round trip, page -> worker thread -> promise, measured in
// the page: 1,000 sequential calls (p50, p99), calls per second with 100
// calls in flight, and one call whose argument and answer are 20,000 rows. The web view runs offscreen; the method answers its
// argument, so what is measured is the bridge alone.
//
// Why long texts are taken from the page rather than sent over the web
// channel: for a call of 100,000 rows the web channel's own message (the
// text escaped inside it, parsed in the page's process and converted twice
// more) cost 0.7 s, taking the text with runJavaScript 0.1 s.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/shell/page_bridge.h"
#include "app/shell/sandbox.h"

namespace {

using velmora::Json;
using namespace velmora::shell;

// The page reports the end of a run on its console, so that nothing polls
// the page while it is measured.
class BenchPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;
  QEventLoop* waiting = nullptr;
  QString result;

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override {
    if (!message.startsWith(QLatin1String("bench:"))) return;
    result = message.mid(6);
    if (waiting) waiting->quit();
  }
};

BenchPage* g_page = nullptr;

// Runs `script`, which ends by logging "bench:" and its result as JSON, and
// answers that result.
Json run_in_page(const QString& script) {
  QEventLoop loop;
  g_page->waiting = &loop;
  g_page->result.clear();
  g_page->runJavaScript(script);
  loop.exec();
  g_page->waiting = nullptr;
  return Json::parse(g_page->result.toStdString());
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

void BM_BridgeRoundTripSequential(benchmark::State& state) {
  std::vector<double> all;
  for (auto _ : state) {
    const Json r = run_in_page(QStringLiteral(R"((async () => {
      const times = [];
      for (let i = 0; i < 1000; i++) {
        const t0 = performance.now();
        await window.velmora.api.echo({ i, fee: 1.5, name: 'patient ' + i });
        times.push(performance.now() - t0);
      }
      console.log('bench:' + JSON.stringify(times));
    })())"));
    double total = 0;
    for (const auto& x : r) {
      all.push_back(x.get<double>());
      total += x.get<double>();
    }
    state.SetIterationTime(total / 1000.0);
  }
  state.counters["p50_ms"] = percentile(all, 0.50);
  state.counters["p99_ms"] = percentile(all, 0.99);
  state.counters["p90_ms"] = percentile(all, 0.90);
  state.counters["p10_ms"] = percentile(all, 0.10);
  state.counters["calls"] = static_cast<double>(all.size());
}
BENCHMARK(BM_BridgeRoundTripSequential)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BridgeThroughput100InFlight(benchmark::State& state) {
  constexpr int kCalls = 20000;
  for (auto _ : state) {
    const Json r = run_in_page(QStringLiteral(R"((async () => {
      const total = %1;
      let started = 0;
      const t0 = performance.now();
      async function lane() {
        while (started < total) {
          started++;
          await window.velmora.api.echo({ n: started });
        }
      }
      await Promise.all(Array.from({ length: 100 }, lane));
      console.log('bench:' + (performance.now() - t0));
    })())")
                                   .arg(kCalls));
    state.SetIterationTime(r.get<double>() / 1000.0);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCalls);
}
BENCHMARK(BM_BridgeThroughput100InFlight)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A large answer and a large argument: 20,000 fee history rows (about 4.5 MB
// of JSON) sent and echoed back, timed in the page from the call to the
// settled promise.
void BM_BridgeLargeEcho(benchmark::State& state) {
  for (auto _ : state) {
    const Json r = run_in_page(QStringLiteral(R"((async () => {
      const rows = [];
      for (let i = 0; i < 20000; i++)
        rows.push({ phid: 100000 + i, date: '2025-03-' + (1 + i % 28), name: 'Patient Number ' + i,
                    fathername: 'Father of ' + i, age: String(1 + i % 90), gender: i % 2 ? 'M' : 'F',
                    address: (i % 500) + ' Long Market Road, Ward ' + (i % 40), mob: String(9000000000 + i % 20000),
                    drname: 'Dr. Doctor ' + (i % 200), btype: i % 3 ? 'Revisit' : 'New', fee: i % 5 ? 300 : '250' });
      const t0 = performance.now();
      const back = await window.velmora.api.echo(rows);
      const took = performance.now() - t0;
      console.log('bench:' + JSON.stringify(back.length === rows.length ? took : -1));
    })())"));
    if (r.get<double>() < 0) state.SkipWithError("the rows did not come back");
    state.SetIterationTime(r.get<double>() / 1000.0);
  }
}
BENCHMARK(BM_BridgeLargeEcho)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  relax_sandbox_for_root();
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  auto* profile = new QWebEngineProfile(&app);
  install_bridge_script(profile);
  BridgeHost host([](const std::string&, const Json& args) { return args.at(0); }, {"echo"});
  g_page = new BenchPage(profile, &app);
  // A shown view, as in the program: a hidden page is scheduled less eagerly.
  QWebEngineView view;
  view.setPage(g_page);
  view.resize(800, 600);
  view.show();
  auto* bridge = new PageBridge(g_page, &host, [](const QWebEnginePage&, const QUrl&) { return true; });
  bridge->attach_to_page();
  {
    QEventLoop loaded;
    QObject::connect(g_page, &QWebEnginePage::loadFinished, &loaded, &QEventLoop::quit);
    g_page->setHtml(QStringLiteral("<html><body>bench</body></html>"), QUrl(QStringLiteral("qrc:/bench")));
    loaded.exec();
  }
  run_in_page(
      QStringLiteral("(function wait() { if (window.velmora && window.velmora.api.echo) console.log('bench:1'); "
                     "else setTimeout(wait, 5); })()"));

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
