// Finding patients by a part of their name on a desk's own file of
// 1,000,000 bookings (about 330,000 patients, names in Latin letters and in
// Devanagari, drawn from common first names and surnames). Each benchmark
// runs a set of queries of one length, one after another, and reports the
// median and the 95th percentile of one query's time (p50_ms, p95_ms) and
// the patients found per query.
//
// The generated store is kept beside this program (name_search_1m.db) and
// reused by later runs; the name index is built when it is first opened.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/paths.h"
#include "store/sqlite/name_index.h"
#include "store/sqlite/sqlite_register.h"
#include "support/sqlite_check.h"

namespace {
namespace fs = std::filesystem;
using velmora::Json;

constexpr long long kBookings = 1'000'000;

const std::vector<std::string> kFirst = {"Asha",   "Ravi",   "Meena", "Suresh", "Anita", "Rajesh", "Sunita", "Vijay",
                                         "Kavita", "Arun",   "Pooja", "Sanjay", "Rekha", "Manoj",  "Geeta",  "Ramesh",
                                         "Lata",   "Deepak", "Usha",  "Amit",   "José",  "Maria",  "Fatima", "Imran",
                                         "Ayesha", "Rahul",  "Neha",  "Vikram", "Priya", "Kiran",  "सीता",   "राम",
                                         "गीता",   "मोहन",   "राधा",  "श्याम",   "लक्ष्मी", "गणेश",    "पार्वती", "कृष्ण"};
const std::vector<std::string> kLast = {
    "Sharma", "Verma",   "Gupta",     "Kulkarni", "Patil",  "Deshmukh", "Iyer",  "Nair",  "Reddy",  "Rao",
    "Khan",   "Shaikh",  "Joshi",     "Pawar",    "Jadhav", "Chavan",   "Singh", "Yadav", "Mehta",  "Shah",
    "Müller", "D'Souza", "Fernandes", "Pinto",    "Das",    "Bose",     "Sen",   "Ghosh", "Mishra", "Tiwari",
    "शर्मा",   "वर्मा",    "गुप्ता",      "कुलकर्णी",   "पाटील",  "देशमुख",     "जोशी",  "पवार",  "यादव",   "सिंह"};

std::string name_of(long long phid) {
  std::mt19937_64 rng(static_cast<unsigned long long>(phid) * 7919);
  return kFirst[rng() % kFirst.size()] + " " + kFirst[rng() % kFirst.size()].substr(0, 3) + std::to_string(phid % 97) +
         " " + kLast[rng() % kLast.size()];
}

using velmora::bench::check;

void generate(const std::string& path) {
  sqlite3_stmt* ins = nullptr;
  sqlite3* db = velmora::bench::start_filling(
      path,
      "INSERT INTO bookings (phid, bdate, p_name, fathername, p_age, gender, p_mobile, drname) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      &ins);
  std::mt19937_64 rng(20270101);
  long long patients = 0;
  for (long long i = 0; i < kBookings; ++i) {
    const long long phid =
        (patients == 0 || rng() % 3 == 0) ? ++patients : 1 + static_cast<long long>(rng() % patients);
    // Each row a day of its own (as bdate text): no two rows collide.
    const std::string day = std::to_string(1000000 + i);
    const std::string name = name_of(phid), father = name_of(phid + 1000003);
    const std::string mobile = std::to_string(9000000000LL + phid / 3);
    sqlite3_bind_int64(ins, 1, phid);
    sqlite3_bind_text(ins, 2, day.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 4, father.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(ins, 5, phid % 90 + 1);
    sqlite3_bind_text(ins, 6, phid % 2 ? "Female" : "Male", -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 7, mobile.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 8, "Dr. Mehta", -1, SQLITE_STATIC);
    check(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
  }
  velmora::bench::finish_filling(db, ins);
}

velmora::SqliteRegister& store() {
  static const std::unique_ptr<velmora::SqliteRegister> s = [] {
    const std::string cached = velmora::executable_dir() + "/name_search_1m.db";
    if (!fs::exists(cached)) {
      const std::string partial = cached + ".partial";
      fs::remove(partial);
      generate(partial);
      { velmora::SqliteRegister indexed(partial); }  // builds the name index once
      fs::rename(partial, cached);
    }
    return std::make_unique<velmora::SqliteRegister>(cached);
  }();
  return *s;
}

// Queries as a receptionist types them: parts of names of `length`
// characters, cut from patients' names at random places.
std::vector<std::string> queries(std::size_t length, std::size_t count) {
  std::mt19937_64 rng(length);
  std::vector<std::string> out;
  while (out.size() < count) {
    const std::string name = name_of(1 + static_cast<long long>(rng() % 300000));
    // Cut at code points: a query is what one types.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < name.size(); ++i)
      if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() < length) continue;
    const std::size_t first = rng() % (starts.size() - length + 1);
    const std::size_t end = first + length < starts.size() ? starts[first + length] : name.size();
    std::string q = name.substr(starts[first], end - starts[first]);
    if (q.front() == ' ' || q.back() == ' ') continue;
    out.push_back(q);
  }
  return out;
}

void BM_find_patients(benchmark::State& state) {
  velmora::SqliteRegister& s = store();
  const std::vector<std::string> list = queries(static_cast<std::size_t>(state.range(0)), 200);
  std::vector<double> times;
  std::size_t found = 0, i = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Json answer = s.find_patients(list[i++ % list.size()]);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    found += answer.size();
  }
  std::sort(times.begin(), times.end());
  state.counters["p50_ms"] = times[times.size() / 2];
  state.counters["p95_ms"] = times[times.size() * 95 / 100];
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(times.size());
}
BENCHMARK(BM_find_patients)->Arg(2)->Arg(3)->Arg(4)->Arg(6)->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace
