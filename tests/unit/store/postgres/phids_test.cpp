// PHIDs on the shared register: a number handed to one desk is never handed
// to another, stays above every whole-number PHID stored, and desks starting
// at once on a new register all get going.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "store/pg/pg_register.h"
#include "register_calls.h"
#include "support/pg_server.h"

namespace velmora::testing {
namespace {

const LocalTime kToday = kBookingDay;

TEST(SharedRegisterPhids, HandedOnceAndAboveTheStoredOnes) {
  PgServer& server = shared_pg_server();
  PgRegister r(parse_register_settings(server.settings(server.create_database())));
  FixedClock clock{kToday};
  EXPECT_EQ(r.generate_phid(), 1);
  EXPECT_EQ(r.generate_phid(), 2);  // not saved, still taken
  book(r, clock, 40);              // a number typed at the desk
  EXPECT_EQ(r.generate_phid(), 41);
  // Text and fractions are passed over; numeric text is stored as a number.
  book(r, clock, "PH-900");
  book(r, clock, 899.5);
  book(r, clock, "60");
  EXPECT_EQ(r.generate_phid(), 61);
  EXPECT_EQ(r.generate_phid(), 62);
  book(r, clock, 9223372036854775807LL);
  EXPECT_THROW(r.generate_phid(), std::exception);
}

TEST(SharedRegisterPhids, DesksAskingAtOnceGetDistinctNumbers) {
  constexpr int kDesks = 4, kEach = 150;
  PgServer& server = shared_pg_server();
  const Json settings = server.settings(server.create_database());
  std::vector<std::unique_ptr<PgRegister>> desks;
  for (int i = 0; i < kDesks; ++i) desks.push_back(std::make_unique<PgRegister>(parse_register_settings(settings)));
  std::vector<std::vector<std::int64_t>> handed(kDesks);
  std::vector<std::thread> threads;
  for (int i = 0; i < kDesks; ++i)
    threads.emplace_back([&, i] {
      for (int n = 0; n < kEach; ++n) handed[i].push_back(desks[i]->generate_phid());
    });
  for (auto& t : threads) t.join();
  std::set<std::int64_t> all;
  for (const auto& h : handed) all.insert(h.begin(), h.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kDesks * kEach));
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), kDesks * kEach);  // no gaps without failures
}

TEST(SharedRegisterPhids, DesksStartingAtOnceOnANewRegister) {
  constexpr int kDesks = 8;
  PgServer& server = shared_pg_server();
  const Json settings = server.settings(server.create_database());
  std::atomic<int> ready{0}, failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kDesks; ++i)
    threads.emplace_back([&] {
      PgRegister r(parse_register_settings(settings));
      ++ready;
      while (ready < kDesks) std::this_thread::yield();
      try {
        r.prepare();
        r.generate_phid();
      } catch (const std::exception&) {
        ++failed;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace velmora::testing
