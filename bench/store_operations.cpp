// The booking operations on a store of a desk that has run for ten years:
// 1,000,000 bookings, 200 doctors, mobile numbers shared by families. Each
// lookup runs once with the lookup indexes (as the store opens) and once
// without them, to show what they buy; save_booking includes its commit.
//
// The generated store is kept beside this program (store_operations_1m.db)
// and reused by later runs; each run works on copies of it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/paths.h"
#include "store/sqlite/indexes.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/sqlite_check.h"

namespace {
namespace fs = std::filesystem;
using velmora::Json;

constexpr long long kBookings = 1'000'000;
constexpr int kDoctors = 200;
constexpr int kFirstYear = 2015, kYears = 10;

std::string doctor(int i) { return "Dr. Doctor " + std::to_string(i); }
// Families of about three patients share one mobile number.
std::string mobile_of(long long phid) { return std::to_string(9000000000LL + phid / 3); }

// Every day of the ten years as bdate text, in order.
const std::vector<std::string>& days() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    static const int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int y = kFirstYear; y < kFirstYear + kYears; ++y)
      for (int m = 1; m <= 12; ++m) {
        int length = kLength[m - 1] + (m == 2 && y % 4 == 0 ? 1 : 0);
        for (int d = 1; d <= length; ++d) out.push_back(velmora::iso_date({y, m, d}));
      }
    return out;
  }();
  return all;
}

using velmora::bench::check;

// Writes the ten years of bookings in one transaction: each day's bookings
// go to new patients (a third) and returning ones (the rest).
void generate(const std::string& path) {
  sqlite3_stmt* ins = nullptr;
  sqlite3* db = velmora::bench::start_filling(
      path,
      "INSERT OR IGNORE INTO bookings (phid, bdate, p_name, fathername, p_age, gender, p_address, "
      "p_mobile, conslt_fee, p_type, drname) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      &ins);
  std::mt19937_64 rng(20250307);
  const auto& all_days = days();
  const auto n_days = static_cast<long long>(all_days.size());
  long long written = 0, patients = 0;
  for (std::size_t d = 0; d < all_days.size(); ++d) {
    // A patient booked twice on one day is ignored: draw again.
    const long long by_end_of_day = kBookings * static_cast<long long>(d + 1) / n_days;
    while (written < by_end_of_day) {
      long long phid = (patients == 0 || rng() % 3 == 0) ? ++patients : 1 + static_cast<long long>(rng() % patients);
      std::string name = "Patient " + std::to_string(phid);
      std::string father = "Father " + std::to_string(phid);
      std::string address = std::to_string(phid % 500) + " Lake Road, Ward " + std::to_string(phid % 40);
      std::string mobile = mobile_of(phid);
      std::string dr = doctor(static_cast<int>(rng() % kDoctors));
      sqlite3_bind_int64(ins, 1, phid);
      sqlite3_bind_text(ins, 2, all_days[d].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 4, father.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(ins, 5, phid % 90 + 1);
      sqlite3_bind_text(ins, 6, phid % 2 ? "Female" : "Male", -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 7, address.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 8, mobile.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(ins, 9, 100 + 50 * static_cast<long long>(rng() % 19));
      sqlite3_bind_text(ins, 10, rng() % 4 ? "Follow-up" : "New", -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 11, dr.c_str(), -1, SQLITE_TRANSIENT);
      check(sqlite3_step(ins), db, "insert");
      written += sqlite3_changes(db);
      sqlite3_reset(ins);
    }
  }
  velmora::bench::finish_filling(db, ins);
  if (written != kBookings) throw std::runtime_error("generated " + std::to_string(written) + " bookings");
}

// The generated store, made on first use and kept for later runs.
const std::string& cached_store() {
  static const std::string path = [] {
    const std::string cached = velmora::executable_dir() + "/store_operations_1m.db";
    if (!fs::exists(cached)) {
      const std::string partial = cached + ".partial";
      fs::remove(partial);
      generate(partial);
      { velmora::SqliteRegister indexed(partial); }  // builds the lookup indexes once
      fs::rename(partial, cached);
    }
    return cached;
  }();
  return path;
}

// A working copy of the generated store, opened as the program opens it,
// with or without the lookup indexes.
struct Desk {
  explicit Desk(bool indexed) {
    path =
        velmora::executable_dir() + (indexed ? "/store_operations_work_indexed.db" : "/store_operations_work_plain.db");
    fs::remove(path);
    fs::remove(path + "-journal");
    fs::copy_file(cached_store(), path);
    store = std::make_unique<velmora::SqliteRegister>(path);
    if (!indexed) {
      velmora::Session session(store->connection());
      velmora::exec(session, (std::string("DROP INDEX ") + velmora::kMobileIndex).c_str());
      velmora::exec(session, (std::string("DROP INDEX ") + velmora::kDateIndex).c_str());
    }
    next_phid = store->generate_phid();
  }
  ~Desk() {
    store.reset();
    fs::remove(path);
  }
  std::string path;
  std::unique_ptr<velmora::SqliteRegister> store;
  velmora::FixedClock clock{velmora::LocalTime{kFirstYear + kYears, 1, 15, 11, 0, 0}};
  long long next_phid = 0;
};

Desk& desk(bool indexed) {
  static std::map<bool, std::unique_ptr<Desk>> desks;
  auto& d = desks[indexed];
  if (!d) d = std::make_unique<Desk>(indexed);
  return *d;
}

bool indexed(const benchmark::State& state) { return state.range(0) != 0; }

void BM_generate_phid(benchmark::State& state) {
  Desk& d = desk(indexed(state));
  for (auto _ : state) benchmark::DoNotOptimize(d.store->generate_phid());
}

void BM_get_phid_info(benchmark::State& state) {
  Desk& d = desk(indexed(state));
  std::mt19937_64 rng(1);
  std::size_t visits = 0;
  for (auto _ : state) {
    Json info = d.store->get_phid_info(1 + static_cast<long long>(rng() % (d.next_phid - 1)));
    visits += info["history"].size();
  }
  state.counters["visits"] = benchmark::Counter(static_cast<double>(visits), benchmark::Counter::kAvgIterations);
}

void BM_mobile_history(benchmark::State& state) {
  Desk& d = desk(indexed(state));
  std::mt19937_64 rng(2);
  std::size_t visits = 0;
  for (auto _ : state) {
    Json v = d.store->mobile_history(mobile_of(1 + static_cast<long long>(rng() % (d.next_phid - 1))));
    visits += v.size();
  }
  state.counters["visits"] = benchmark::Counter(static_cast<double>(visits), benchmark::Counter::kAvgIterations);
}

// One day's fee history: every doctor ("all") or one doctor.
void BM_get_history_one_day(benchmark::State& state) {
  Desk& d = desk(indexed(state));
  const bool one_doctor = state.range(1) != 0;
  std::mt19937_64 rng(3);
  std::size_t rows = 0;
  for (auto _ : state) {
    const std::string& day = days()[rng() % days().size()];
    Json doctor_name = one_doctor ? Json(doctor(static_cast<int>(rng() % kDoctors))) : Json("all");
    rows += get_history(*d.store, day, day, doctor_name).size();
  }
  state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}

// One doctor's fee history over a month.
void BM_get_history_month_one_doctor(benchmark::State& state) {
  Desk& d = desk(indexed(state));
  std::mt19937_64 rng(4);
  std::size_t rows = 0;
  for (auto _ : state) {
    std::size_t first = rng() % (days().size() - 31);
    rows += get_history(*d.store, days()[first], days()[first + 30], doctor(static_cast<int>(rng() % kDoctors))).size();
  }
  state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}

// A new patient's booking, committed to disk.
void BM_save_booking(benchmark::State& state) {
  Desk& d = desk(indexed(state));
  for (auto _ : state) {
    long long phid = d.next_phid++;
    d.store->save_booking(d.clock, {phid, "Patient " + std::to_string(phid), "Father", 40, "Female", mobile_of(phid),
                                    "1 Lake Road", 300, "New", doctor(static_cast<int>(phid % kDoctors))});
  }
}

void with_and_without_indexes(benchmark::internal::Benchmark* b) {
  b->ArgName("indexed")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_generate_phid)->Apply(with_and_without_indexes);
BENCHMARK(BM_get_phid_info)->Apply(with_and_without_indexes);
BENCHMARK(BM_mobile_history)->Apply(with_and_without_indexes);
BENCHMARK(BM_get_history_one_day)
    ->ArgNames({"indexed", "one_doctor"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_get_history_month_one_doctor)->Apply(with_and_without_indexes);
BENCHMARK(BM_save_booking)->Apply(with_and_without_indexes);

}  // namespace
