// Backups of a register of 1,000,000 bookings (a desk of ten years): the time
// to a checked copy on disk, the peak memory it adds, and how long the desk's
// save_booking answers while a backup runs on the backup thread.
//
// The generated register is kept beside this program (backup_1m.db) and
// reused by later runs; each run works on a copy of it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/paths.h"
#include "store/backup.h"
#include "store/booking_store.h"
#include "store/operations.h"
#include "support/peak_memory.h"
#include "support/sqlite_check.h"
#include "support/ten_years.h"

namespace {
namespace fs = std::filesystem;

constexpr long long kBookings = velmora::bench::kTenYearsBookings;

using velmora::bench::check;

// A working copy of the register opened as the desk opens it, and a
// backups folder beside it.
struct Desk {
  Desk() {
    const std::string dir = velmora::executable_dir();
    path = dir + "/backup_work.db";
    folder = dir + "/backup_work_backups";
    fs::remove(path);
    fs::remove(path + "-journal");
    fs::remove_all(folder);
    fs::copy_file(velmora::bench::ten_years_register(), path);
    store = std::make_unique<velmora::BookingStore>(path);
    next_phid = velmora::generate_phid(*store);
  }
  ~Desk() {
    store.reset();
    fs::remove(path);
    fs::remove_all(folder);
  }
  void clear_backups() {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  // How long the store lock takes to get: what a backup step makes a
  // booking wait, apart from the disk's own time to commit it.
  double lock_wait_ms() const {
    const auto start = std::chrono::steady_clock::now();
    { velmora::Session session(*store); }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  // A new patient's booking, committed to disk; answers how long it took.
  double book_ms() {
    const long long phid = next_phid++;
    const auto start = std::chrono::steady_clock::now();
    velmora::save_booking(*store, clock, phid, "Patient " + std::to_string(phid), "Father", 40, "Female", "9000000001",
                          "1 Lake Road", 300, "New", "Dr. Doctor 7");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  std::string path, folder;
  std::unique_ptr<velmora::BookingStore> store;
  velmora::FixedClock clock{velmora::LocalTime{2025, 1, 15, 11, 0, 0}};
  long long next_phid = 0;
  int second = 0;  // each backup gets a name of its own
  velmora::LocalTime next_name() { return velmora::LocalTime{2025, 1, 15, 12, second / 60, second++ % 60}; }
};

Desk& desk() {
  static Desk d;
  return d;
}

// The time from the start of a backup to its checked copy flushed under its
// name, and the peak resident memory it adds (Linux clear_refs resets the
// peak mark to the current size first).
void BM_backup_to_checked_copy(benchmark::State& state) {
  Desk& d = desk();
  double peak_mb = 0, mb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    d.clear_backups();
    const velmora::bench::PeakMemory memory;
    state.ResumeTiming();
    const velmora::BackupResult result = velmora::back_up_store(*d.store, "", d.folder, d.next_name());
    state.PauseTiming();
    if (result.bookings < kBookings) state.SkipWithError("the copy misses bookings");
    peak_mb = std::max(peak_mb, memory.growth_mb());
    mb = static_cast<double>(fs::file_size(result.db_file)) / (1024.0 * 1024.0);
    state.ResumeTiming();
  }
  state.counters["register_MB"] = mb;
  state.counters["peak_rss_growth_MB"] = peak_mb;
}

// The desk books on, one booking after the other, while the backup thread
// copies the register; the answer times of save_booking without a backup
// are the baseline. Before each booking the store lock is taken alone, to
// tell the backup's hold on it from the disk's time to commit.
void BM_save_booking_during_backup(benchmark::State& state) {
  Desk& d = desk();
  std::vector<double> quiet, during, lock_waits;
  for (auto _ : state) {
    d.clear_backups();
    for (int i = 0; i < 200; ++i) quiet.push_back(d.book_ms());
    std::atomic<bool> done{false};
    std::thread backup([&] {
      velmora::back_up_store(*d.store, "", d.folder, d.next_name());
      done = true;
    });
    while (!done) {
      lock_waits.push_back(d.lock_wait_ms());
      during.push_back(d.book_ms());
    }
    backup.join();
  }
  auto report = [&](std::vector<double>& ms, const std::string& prefix) {
    std::sort(ms.begin(), ms.end());
    state.counters[prefix + "_max_ms"] = ms.back();
    state.counters[prefix + "_p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters[prefix + "_median_ms"] = ms[ms.size() / 2];
  };
  report(quiet, "quiet");
  report(during, "during");
  // The disk's own stalls (quiet_max_ms shows them without any backup) are
  // in the answer times; the lock's wait is what the backup adds.
  report(lock_waits, "during_lock_wait");
  state.counters["bookings_during"] = static_cast<double>(during.size());
}

BENCHMARK(BM_backup_to_checked_copy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_save_booking_during_backup)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
