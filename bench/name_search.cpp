// Finding patients by a part of their name on 1,000,000 bookings (about
// 330,000 patients, names in Latin letters and in Devanagari, drawn from
// common first names and surnames): on a desk's own file (BM_find_patients)
// and on a shared register on a PostgreSQL server on loopback, started by
// the benchmark and flushing to disk as a clinic's would
// (BM_find_patients_shared). Each benchmark runs a set of queries of one
// length, one after another, and reports the median and the 95th percentile
// of one query's time (p50_ms, p95_ms) and the patients found per query.
//
// The generated store is kept beside this program (name_search_1m.db) and
// reused by later runs; the name index is built when it is first opened.
// The shared register is filled anew each run with the same bookings,
// written without their name keys as another program would write them: the
// desk's first search makes them (its time is printed, "catching up").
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

#include <cstdio>
#include <fstream>

#include "common/paths.h"
#include "store/sqlite/sqlite_register.h"
#include "store/sqlite/name_index.h"
#include "store/pg/pg_register.h"
#include "support/pg_server.h"
#include "support/sqlite_check.h"
#include "support/temp_folder.h"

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

// Calls `row(phid, day, name, father, mobile)` for each booking in turn.
template <class Row>
void for_each_booking(Row row) {
  std::mt19937_64 rng(20270101);
  long long patients = 0;
  for (long long i = 0; i < kBookings; ++i) {
    const long long phid =
        (patients == 0 || rng() % 3 == 0) ? ++patients : 1 + static_cast<long long>(rng() % patients);
    // Each row a day of its own (as bdate text): no two rows collide.
    row(phid, std::to_string(1000000 + i), name_of(phid), name_of(phid + 1000003),
        std::to_string(9000000000LL + phid / 3));
  }
}

void generate(const std::string& path) {
  sqlite3_stmt* ins = nullptr;
  sqlite3* db = velmora::bench::start_filling(
      path,
      "INSERT INTO bookings (phid, bdate, p_name, fathername, p_age, gender, p_mobile, drname) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      &ins);
  for_each_booking([&](long long phid, const std::string& day, const std::string& name, const std::string& father,
                       const std::string& mobile) {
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
  });
  velmora::bench::finish_filling(db, ins);
}

// A CSV field holding `v` as the shared register stores it (jsonb text).
std::string csv_json(const Json& v) {
  std::string out = "\"";
  for (char c : v.dump()) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

struct Shared {
  velmora::testing::PgServer server{true};
  std::string db = server.create_database();
  std::unique_ptr<velmora::PgRegister> desk;
  velmora::bench::TempFolder bookings_folder;
  Shared() {
    const velmora::RegisterSettings settings = velmora::parse_register_settings(server.settings(db));
    velmora::PgRegister(settings).prepare();
    // The server reads the bookings from a file of its own (COPY).
    const std::string& folder = bookings_folder.path();
    fs::permissions(fs::u8path(folder), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const std::string csv = std::string(folder) + "/bookings.csv";
    {
      std::ofstream out(csv, std::ios::binary);
      for_each_booking([&](long long phid, const std::string& day, const std::string& name,
                           const std::string& father, const std::string& mobile) {
        out << phid << "," << day << "," << csv_json(name) << "," << csv_json(father) << "," << (phid % 90 + 1) << ","
            << csv_json(phid % 2 ? "Female" : "Male") << "," << csv_json(mobile) << "," << csv_json("Dr. Mehta")
            << "\n";
      });
    }
    fs::permissions(csv, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
    server.sql(db, "COPY bookings (phid, bdate, p_name, fathername, p_age, gender, p_mobile, drname) FROM '" + csv +
                       "' WITH (FORMAT csv)");
    fs::remove(fs::u8path(csv));
    server.sql(db, "VACUUM ANALYZE bookings");
    desk = std::make_unique<velmora::PgRegister>(settings);
    const auto start = std::chrono::steady_clock::now();
    desk->find_patients("asha");
    std::fprintf(stderr, "catching up 1,000,000 name keys on the shared register: %.1f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    server.sql(db, "VACUUM ANALYZE booking_name_keys");
  }
};

velmora::PgRegister& shared_desk() {
  static Shared s;
  return *s.desk;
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

void run_queries(benchmark::State& state, velmora::Register& s) {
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
void BM_find_patients(benchmark::State& state) { run_queries(state, store()); }
BENCHMARK(BM_find_patients)->Arg(2)->Arg(3)->Arg(4)->Arg(6)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_find_patients_shared(benchmark::State& state) { run_queries(state, shared_desk()); }
BENCHMARK(BM_find_patients_shared)->Arg(2)->Arg(3)->Arg(4)->Arg(6)->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace
