// Three desks, each its own process, booking new patients on one shared
// register for 20 seconds while its server is stopped and started again: no
// PHID goes to two desks, no acknowledged booking is lost, every desk reads
// every booking, and while the server is down each desk is told so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/pg_server.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;

struct DeskLog {
  std::vector<long long> acknowledged;
  std::vector<std::string> failures;
  std::vector<long long> seen;
  bool stopped = false, done = false;
};

TEST(SharedRegisterDesks, ThreeDesksBookingThroughAServerRestart) {
  constexpr int kDesks = 3;
  const auto kRunFor = std::chrono::seconds(20);
  PgServer server;
  const std::string db = server.create_database();
  const std::string settings = server.settings(db).dump();
  const auto started = std::chrono::steady_clock::now();

  std::vector<DeskLog> logs(kDesks);
  std::vector<std::unique_ptr<ChildProcess>> desks;
  for (int i = 0; i < kDesks; ++i) {
    DeskLog& log = logs[i];
    desks.push_back(std::make_unique<ChildProcess>(
        std::string(VELMORA_BINARY_DIR) + "/tests/pg_desk_worker",
        std::vector<std::string>{settings, "Desk" + std::to_string(i + 1)}, [&log](const std::string& line) {
          if (line.rfind("ok ", 0) == 0) log.acknowledged.push_back(std::stoll(line.substr(3)));
          if (line.rfind("fail ", 0) == 0) log.failures.push_back(line.substr(5));
          if (line.rfind("seen ", 0) == 0) log.seen.push_back(std::stoll(line.substr(5)));
          if (line == "stopped") log.stopped = true;
          if (line == "done") log.done = true;
        }));
  }
  // Each phase waits for what every desk must have done in it, not for a
  // time.
  auto every_desk = [&](const std::function<bool(const DeskLog&)>& condition) {
    for (int i = 0; i < kDesks; ++i) ASSERT_TRUE(desks[i]->wait_until([&] { return condition(logs[i]); })) << i;
  };
  every_desk([](const DeskLog& l) { return l.acknowledged.size() >= 20; });
  server.stop();
  every_desk([](const DeskLog& l) { return !l.failures.empty(); });
  std::vector<std::size_t> before_restart;
  for (int i = 0; i < kDesks; ++i)
    desks[i]->wait_until([&] {
      before_restart.push_back(logs[i].acknowledged.size());
      return true;
    });
  server.start();
  for (int i = 0; i < kDesks; ++i)
    ASSERT_TRUE(desks[i]->wait_until([&] { return logs[i].acknowledged.size() >= before_restart[i] + 20; }));
  std::this_thread::sleep_until(started + kRunFor);
  for (auto& d : desks) d->send("stop");
  every_desk([](const DeskLog& l) { return l.stopped; });
  for (auto& d : desks) d->send("check");
  every_desk([](const DeskLog& l) { return l.done; });

  std::map<long long, int> desk_of;
  for (int i = 0; i < kDesks; ++i)
    for (long long phid : logs[i].acknowledged) {
      const auto [it, fresh] = desk_of.emplace(phid, i);
      EXPECT_TRUE(fresh) << "PHID " << phid << " went to desk " << it->second << " and desk " << i;
    }
  for (int i = 0; i < kDesks; ++i) {
    SCOPED_TRACE("desk " + std::to_string(i));
    const std::set<long long> seen(logs[i].seen.begin(), logs[i].seen.end());
    EXPECT_EQ(seen.size(), logs[i].seen.size()) << "a PHID on two bookings";
    for (const auto& [phid, desk] : desk_of) EXPECT_TRUE(seen.count(phid)) << "acknowledged " << phid << " lost";
    // Bookings left unconfirmed while the server went away may be there
    // too; nothing else is.
    EXPECT_LE(seen.size(), desk_of.size() + logs[i].failures.size());
    for (const std::string& f : logs[i].failures)
      EXPECT_THAT(f, HasSubstr("the shared register at 127.0.0.1:" + std::to_string(server.port())));
  }
}

}  // namespace
}  // namespace velmora::testing
