// The booking operations on a shared register on a PostgreSQL server on
// loopback (started by the benchmark, flushing to disk as a clinic's would),
// holding 1,000,000 bookings spread as in bench_store_operations: ten years,
// 200 doctors, families of three sharing a mobile number. Each figure is
// given as p50 and p99 of single calls; "writers" desks of their own book new
// patients without pause meanwhile. Compare with bench_store_operations for
// the desk's own SQLite file. BM_four_calls_one_stalled makes four calls on
// one desk at once, one of which waits on a row lock another session holds
// (a stalled call): the figures are those of the other three.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "store/pg/pg_register.h"
#include "support/pg_server.h"

namespace {
using velmora::Json;

constexpr long long kBookings = 1'000'000;
constexpr long long kPatients = 333'331;  // prime: bookings of one day are distinct patients
constexpr int kDoctors = 200;
constexpr int kDays = 3652;  // 2015-01-01 and on

std::string doctor(int i) { return "Dr. Doctor " + std::to_string(i); }
std::string mobile_of(long long phid) { return std::to_string(9000000000LL + phid / 3); }
// Day n after 2015-01-01 as bdate text.
std::string day(int n) {
  static const int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int y = 2015, m = 1, d = 1 + n;
  while (true) {
    const int length = kLength[m - 1] + (m == 2 && y % 4 == 0 ? 1 : 0);
    if (d <= length) break;
    d -= length;
    if (++m == 13) m = 1, ++y;
  }
  return velmora::iso_date({y, m, d});
}

struct Setting {
  velmora::testing::PgServer server{true};
  std::string db = server.create_database();
  Json settings = server.settings(db);
  Setting() {
    velmora::PgRegister r(velmora::parse_register_settings(settings));
    r.prepare();
    // Generated on the server in one statement, in the register's own
    // value form (typed_values.h).
    server.sql(db,
               "INSERT INTO bookings (phid, bdate, p_name, fathername, p_age, gender, p_address, p_mobile, drname, "
               "p_type, conslt_fee) SELECT to_jsonb(p), to_char(date '2015-01-01' + (i * " +
                   std::to_string(kDays) + " / " + std::to_string(kBookings) +
                   ")::int, 'YYYY-MM-DD'), to_jsonb('Patient ' || p), to_jsonb('Father ' || p), to_jsonb(p % 90 + 1), "
                   "to_jsonb(CASE WHEN p % 2 = 1 THEN 'Female' ELSE 'Male' END), "
                   "to_jsonb((p % 500) || ' Lake Road, Ward ' || (p % 40)), to_jsonb((9000000000 + p / 3)::text), "
                   "to_jsonb('Dr. Doctor ' || (i * 31 % " + std::to_string(kDoctors) +
                   ")), to_jsonb('Follow-up'::text), to_jsonb(100 + 50 * (i % 19)) "
                   "FROM (SELECT i, 1 + (i * 7919) % " + std::to_string(kPatients) +
                   " AS p FROM generate_series(0::bigint, " + std::to_string(kBookings - 1) + ") i) s");
    server.sql(db, "VACUUM ANALYZE bookings");
  }
};

Setting& setting() {
  static Setting s;
  return s;
}

// Desks of their own booking new patients until stopped.
struct Writers {
  explicit Writers(int n) {
    for (int i = 0; i < n; ++i)
      threads.emplace_back([this] {
        velmora::PgRegister desk(velmora::parse_register_settings(setting().settings));
        velmora::FixedClock clock{velmora::LocalTime{2025, 1, 15, 11, 0, 0}};
        while (!stop) {
          const long long phid = desk.generate_phid();
          desk.save_booking(clock, {phid, "Patient " + std::to_string(phid), "Father", 40, "Female", mobile_of(phid),
                                    "1 Lake Road", 300, "New", doctor(static_cast<int>(phid % kDoctors))});
        }
      });
  }
  ~Writers() {
    stop = true;
    for (auto& t : threads) t.join();
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
};

template <class Call>
void timed(benchmark::State& state, Call call) {
  Writers writers(static_cast<int>(state.range(0)));
  call();  // the connection, and the server's caches warm
  std::vector<double> us;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    call();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

velmora::PgRegister& desk() {
  static velmora::PgRegister r(velmora::parse_register_settings(setting().settings));
  return r;
}

void BM_generate_phid_and_save_booking(benchmark::State& state) {
  velmora::FixedClock clock{velmora::LocalTime{2025, 1, 16, 11, 0, 0}};
  timed(state, [&] {
    const long long phid = desk().generate_phid();
    desk().save_booking(clock, {phid, "Patient " + std::to_string(phid), "Father", 40, "Female", mobile_of(phid),
                                "1 Lake Road", 300, "New", doctor(static_cast<int>(phid % kDoctors))});
  });
}

void BM_mobile_history(benchmark::State& state) {
  std::mt19937_64 rng(2);
  timed(state, [&] {
    benchmark::DoNotOptimize(desk().mobile_history(mobile_of(1 + static_cast<long long>(rng() % kPatients))));
  });
}

void BM_get_history_one_day(benchmark::State& state) {
  std::mt19937_64 rng(3);
  timed(state, [&] {
    const std::string d = day(static_cast<int>(rng() % kDays));
    benchmark::DoNotOptimize(get_history(desk(), d, d, "all"));
  });
}

void BM_get_phid_info(benchmark::State& state) {
  std::mt19937_64 rng(1);
  timed(state, [&] { benchmark::DoNotOptimize(desk().get_phid_info(1 + static_cast<long long>(rng() % kPatients))); });
}

void BM_four_calls_one_stalled(benchmark::State& state) {
  velmora::PgLink holder(velmora::parse_register_settings(setting().settings).options, "the holder");
  auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(10); };
  std::mt19937_64 rng(4);
  const std::function<void()> calls[] = {
      [&] { benchmark::DoNotOptimize(desk().get_phid_info(1 + static_cast<long long>(rng() % kPatients))); },
      [&] {
        benchmark::DoNotOptimize(desk().mobile_history(mobile_of(1 + static_cast<long long>(rng() % kPatients))));
      },
      [&] {
        const std::string d = day(static_cast<int>(rng() % kDays));
        benchmark::DoNotOptimize(get_history(desk(), d, d, "all"));
      },
  };
  for (const auto& call : calls) call();  // every connection made, the caches warm
  std::vector<double> us, stalled_us;
  for (auto _ : state) {
    // The number generator's row held, as by a desk whose link froze in the
    // middle of taking a number.
    holder.run("BEGIN", {}, soon());
    holder.run("SELECT last_handed FROM booking_phids FOR UPDATE", {}, soon());
    const auto start = std::chrono::steady_clock::now();
    std::thread stalled([&] {
      try {
        desk().generate_phid();
      } catch (const std::exception&) {
      }
      stalled_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    });
    std::vector<double> took(std::size(calls));
    std::vector<std::thread> others;
    for (std::size_t i = 0; i < std::size(calls); ++i)
      others.emplace_back([&, i] {
        calls[i]();
        took[i] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      });
    for (auto& t : others) t.join();
    us.insert(us.end(), took.begin(), took.end());
    holder.run("COMMIT", {}, soon());
    stalled.join();
  }
  std::sort(us.begin(), us.end());
  std::sort(stalled_us.begin(), stalled_us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["stalled_p50_us"] = stalled_us[stalled_us.size() / 2];
}

void writers(benchmark::internal::Benchmark* b) {
  b->ArgName("writers")->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseRealTime();
}

BENCHMARK(BM_generate_phid_and_save_booking)->Apply(writers);
BENCHMARK(BM_mobile_history)->Apply(writers);
BENCHMARK(BM_get_history_one_day)->Apply(writers);
BENCHMARK(BM_get_phid_info)->Apply(writers);
BENCHMARK(BM_four_calls_one_stalled)->Unit(benchmark::kMicrosecond)->Iterations(300)->UseRealTime();

}  // namespace
