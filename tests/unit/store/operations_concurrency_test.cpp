// Bridge calls run at once on worker threads and share the one connection:
// every save must succeed, and every answer must be one the table really had
// at some moment between the call's start and its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/booking_desk.h"

namespace velmora::testing {
namespace {

std::string name_of(long long phid) { return "Patient " + std::to_string(phid); }
// Families of three share a mobile number.
std::string mobile_of(long long phid) { return "90000" + std::to_string(100000 + phid / 3); }

struct Interval {
  long long value;  // the PHID saved, or the answer of generate_phid
  unsigned long long start, end;
};

TEST(OperationsConcurrency, SavesGenerateAndLookupsTogether) {
  constexpr int kWriters = 6, kSavesEach = 40, kGenerators = 3, kReaders = 3;
  Desk d;
  std::atomic<unsigned long long> clock_ticks{0};  // orders call starts and ends
  std::atomic<long long> next_phid{1};
  std::atomic<int> writers_left{kWriters};
  std::mutex record_lock;
  std::vector<Interval> saves, answers;
  std::vector<std::string> faults;
  auto fault = [&](std::string what) {
    std::lock_guard<std::mutex> g(record_lock);
    faults.push_back(std::move(what));
  };

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < kSavesEach; ++i) {
        long long phid = next_phid.fetch_add(1);
        unsigned long long start = clock_ticks.fetch_add(1);
        try {
          d.store->save_booking(
              d.clock, {phid, name_of(phid), "Father", 30, "F", mobile_of(phid), "Road " + std::to_string(phid),
                        100 + phid, "New", "Dr. " + std::to_string(phid % 5)});
        } catch (const std::exception& e) {
          fault(std::string("save failed: ") + e.what());
        }
        unsigned long long end = clock_ticks.fetch_add(1);
        std::lock_guard<std::mutex> g(record_lock);
        saves.push_back({phid, start, end});
      }
      writers_left.fetch_sub(1);
    });
  }
  for (int g = 0; g < kGenerators; ++g) {
    threads.emplace_back([&] {
      long long last = 0;
      while (writers_left.load() > 0) {
        unsigned long long start = clock_ticks.fetch_add(1);
        long long answer = d.store->generate_phid();
        unsigned long long end = clock_ticks.fetch_add(1);
        if (answer < last)
          fault("generate_phid went back from " + std::to_string(last) + " to " + std::to_string(answer));
        last = answer;
        std::lock_guard<std::mutex> lock(record_lock);
        answers.push_back({answer, start, end});
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      std::size_t last_day_rows = 0;
      for (long long n = 0; writers_left.load() > 0; ++n) {
        long long phid = 1 + (n * 7 + r) % std::max(1LL, next_phid.load());
        // A record is seen whole or not at all.
        Json info = d.store->get_phid_info(phid);
        if (info["found"] == true &&
            (info["name"] != name_of(phid) || info["address"] != "Road " + std::to_string(phid) ||
             info["history"].size() != 1 || info["history"][0]["fee"] != 100 + phid))
          fault("partial patient: " + info.dump());
        for (const auto& v : d.store->mobile_history(mobile_of(phid))) {
          long long p = v["phid"].get<long long>();
          if (mobile_of(p) != mobile_of(phid) || v["name"] != name_of(p)) fault("wrong visit: " + v.dump());
        }
        Json day = get_history(*d.store, "2025-03-07", "2025-03-07", "all");
        if (day.size() < last_day_rows) fault("the day lost rows");
        last_day_rows = day.size();
      }
    });
  }
  for (auto& t : threads) t.join();

  for (const auto& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(saves.size(), static_cast<std::size_t>(kWriters * kSavesEach));
  EXPECT_EQ(d.count(), kWriters * kSavesEach);
  EXPECT_EQ(d.store->generate_phid(), Json(kWriters * kSavesEach + 1));
  ASSERT_FALSE(answers.empty());

  // Each answer is one more than the largest PHID stored at some moment
  // during its call: that PHID's save had begun before the call ended, and
  // no larger PHID's save had ended before the call began.
  std::map<long long, Interval> save_of;
  for (const auto& s : saves) save_of[s.value] = s;
  std::vector<Interval> by_end = saves;
  std::sort(by_end.begin(), by_end.end(), [](const auto& a, const auto& b) { return a.end < b.end; });
  std::vector<long long> max_saved_by(by_end.size());
  long long running = 0;
  for (std::size_t i = 0; i < by_end.size(); ++i) max_saved_by[i] = running = std::max(running, by_end[i].value);
  for (const auto& a : answers) {
    long long largest = a.value - 1;
    if (largest > 0) {
      auto it = save_of.find(largest);
      ASSERT_NE(it, save_of.end()) << "answer " << a.value << " follows a PHID never saved";
      EXPECT_LT(it->second.start, a.end) << "answer " << a.value << " came before its PHID's save began";
    }
    auto done = std::partition_point(by_end.begin(), by_end.end(), [&](const auto& s) { return s.end < a.start; });
    if (done != by_end.begin()) {
      EXPECT_GE(largest, max_saved_by[static_cast<std::size_t>(done - by_end.begin()) - 1])
          << "answer " << a.value << " missed a save that had ended before the call";
    }
  }
}

}  // namespace
}  // namespace velmora::testing
