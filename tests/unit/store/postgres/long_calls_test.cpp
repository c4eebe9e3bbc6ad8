// Calls that take long on the shared register: one that waits on the server
// holds up no other call of the desk, a statement that runs long on a live
// server or comes slowly over a working link is awaited, and a link that
// breaks while an insertion is still being committed answers what happened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "store/pg/pg_register.h"
#include "register_calls.h"
#include "support/pg_server.h"
#include "support/tcp_proxy.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;
using std::chrono::steady_clock;

const LocalTime kToday = kBookingDay;

// A booking of the patient named "Held" waits inside its statement, before
// its commit, until the test releases it: a statement that runs long on a
// live server.
class HeldBookings {
 public:
  HeldBookings(PgServer& server, const std::string& db)
      : server_(server), db_(db), holder_(parse_register_settings(server.settings(db)).options, "the holder") {
    PgRegister(parse_register_settings(server.settings(db))).prepare();
    server.sql(db,
               "CREATE FUNCTION wait_for_release() RETURNS trigger LANGUAGE plpgsql SET lock_timeout = 0 AS "
               "$$ BEGIN PERFORM pg_advisory_xact_lock_shared(hashtext(current_database())); RETURN NEW; END $$; "
               "CREATE TRIGGER held AFTER INSERT ON bookings FOR EACH ROW WHEN (NEW.p_name = '\"Held\"') "
               "EXECUTE FUNCTION wait_for_release()");
    holder_.run("SELECT pg_advisory_lock(hashtext(current_database()))", {}, soon());
  }
  void release() { holder_.run("SELECT pg_advisory_unlock(hashtext(current_database()))", {}, soon()); }
  // Waits until a session of the database other than `other_than` waits for
  // `event` (a wait_event of pg_stat_activity); its pid.
  int await_waiting(const std::string& event, int other_than = 0) {
    const auto until = steady_clock::now() + std::chrono::seconds(60);
    while (true) {
      const std::string pid = server_.sql(
          db_, "SELECT coalesce(min(pid), 0) FROM pg_stat_activity WHERE datname = current_database() AND "
               "wait_event = '" + event + "' AND pid <> " + std::to_string(other_than));
      if (std::stoi(pid) != 0) return std::stoi(pid);
      if (steady_clock::now() > until) throw std::runtime_error("no session came to wait for " + event);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  static Deadline soon() { return steady_clock::now() + std::chrono::seconds(10); }
  PgServer& server_;
  std::string db_;
  PgLink holder_;
};

TEST(SharedRegisterLongCalls, OneCallWaitingHoldsUpNoOther) {
  PgServer& server = shared_pg_server();
  const std::string db = server.create_database();
  HeldBookings held(server, db);
  PgRegister desk(parse_register_settings(server.settings(db)));
  FixedClock clock{kToday};
  book(desk, clock, 1, "Asha");

  const auto started = steady_clock::now();
  std::atomic<bool> saved{false};
  std::thread waiting([&] {
    book(desk, clock, 2, "Held");
    saved = true;
  });
  held.await_waiting("advisory");
  // Three more calls at once, each on a connection of its own.
  std::vector<Json> answers(3);
  std::vector<std::thread> others;
  others.emplace_back([&] { answers[0] = desk.get_phid_info(1)["name"]; });
  others.emplace_back([&] { answers[1] = desk.mobile_history("9876543210").size(); });
  others.emplace_back([&] { answers[2] = desk.generate_phid(); });
  for (auto& t : others) t.join();
  EXPECT_EQ(answers, (std::vector<Json>{"Asha", 1, 2}));
  EXPECT_FALSE(saved);
  // A statement running on a live server is awaited past the few seconds a
  // silent link is given.
  std::this_thread::sleep_until(started + std::chrono::seconds(6));
  held.release();
  waiting.join();
  EXPECT_TRUE(saved);
  EXPECT_EQ(desk.get_phid_info(2)["name"], "Held");
}

// With the link silent, calls made at once each fail in about the time one
// alone takes, not one after another.
TEST(SharedRegisterLongCalls, CallsAtOnceOnASilentLinkFailTogether) {
  PgServer& server = shared_pg_server();
  const std::string db = server.create_database();
  TcpProxy proxy(server.port());
  PgRegister desk(parse_register_settings(server.settings(db, proxy.port())));
  FixedClock clock{kToday};
  book(desk, clock, 1, "Asha");

  proxy.stall(true);
  const std::function<void()> calls[] = {
      [&] { desk.generate_phid(); },
      [&] { desk.get_phid_info(1); },
      [&] { desk.mobile_history("9876543210"); },
      [&] { get_history(desk, "2025-03-07", "2025-03-07", "all"); },
  };
  std::vector<std::string> messages(std::size(calls));
  std::vector<double> seconds(std::size(calls));
  std::vector<std::thread> threads;
  const auto started = steady_clock::now();
  for (std::size_t i = 0; i < std::size(calls); ++i)
    threads.emplace_back([&, i] {
      messages[i] = failure_of(calls[i]);
      seconds[i] = std::chrono::duration<double>(steady_clock::now() - started).count();
    });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    EXPECT_THAT(messages[i], HasSubstr("the shared register at 127.0.0.1:" + std::to_string(proxy.port())));
    // One alone ends in about 6 s; one after another the last would take 4 times that.
    EXPECT_LT(seconds[i], 12.0);
  }
  proxy.stall(false);
  EXPECT_EQ(desk.get_phid_info(1)["name"], "Asha");
}

// A large fee history over a slow link that works comes whole, however long
// it takes.
TEST(SharedRegisterLongCalls, LongReadOverASlowLink) {
  PgServer& server = shared_pg_server();
  const std::string db = server.create_database();
  PgRegister(parse_register_settings(server.settings(db))).prepare();
  constexpr int kRows = 12000;
  server.sql(db,
             "INSERT INTO bookings (phid, bdate, p_name, fathername, p_age, gender, p_address, p_mobile, drname, "
             "p_type, conslt_fee) SELECT to_jsonb(i), '2025-03-07', to_jsonb('Patient ' || i), '\"Father\"'::jsonb, "
             "to_jsonb(40), '\"Female\"'::jsonb, '\"12 Lake Road, Ward 4\"'::jsonb, '\"9000000000\"'::jsonb, "
             "'\"Dr. Mehta\"'::jsonb, '\"New\"'::jsonb, to_jsonb(300) FROM generate_series(1, " +
                 std::to_string(kRows) + ") i");
  TcpProxy proxy(server.port());
  PgRegister desk(parse_register_settings(server.settings(db, proxy.port())));
  EXPECT_EQ(desk.get_phid_info(1)["name"], "Patient 1");
  proxy.throttle(256 * 1024);
  const auto started = steady_clock::now();
  const Json rows = get_history(desk, "2025-03-07", "2025-03-07", "all");
  const double seconds = std::chrono::duration<double>(steady_clock::now() - started).count();
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(rows.back()["name"], "Patient " + std::to_string(kRows));
  // Longer than a statement was once allowed: the link was that slow.
  EXPECT_GT(seconds, 4.5);
}

// A desk behind the test's proxy saving the held booking of PHID 5 on a
// thread of its own, its insertion waiting inside the statement.
struct HeldSave {
  PgServer& server = shared_pg_server();
  const std::string db = server.create_database();
  HeldBookings held{server, db};
  TcpProxy proxy{server.port()};
  PgRegister desk{parse_register_settings(server.settings(db, proxy.port()))};
  FixedClock clock{kToday};
  std::string message = "not answered";
  std::thread saving;
  int first = 0;  // the session of the first insertion

  HeldSave() {
    book(desk, clock, 1, "Asha");
    saving = std::thread([this] { message = failure_of([this] { book(desk, clock, 5, "Held"); }); });
    first = held.await_waiting("advisory");
  }
  ~HeldSave() {
    if (saving.joinable()) finish();
  }
  // Lets the held insertions go on; the save's failure, or the empty text.
  std::string finish() {
    held.release();
    saving.join();
    return message;
  }
  std::string bookings_of_5() { return server.sql(db, "SELECT count(*) FROM bookings WHERE phid = '5'"); }
};

// The link breaks while the server is still committing an insertion; the
// desk's second try finds nothing yet and waits for it on the register's
// unique key. Once the first session has ended the booking is found there,
// as it was sent, and the save answers that it was saved.
TEST(SharedRegisterLongCalls, BookingCommittedAfterItsLinkBroke) {
  HeldSave save;
  save.proxy.reset_all();
  save.held.await_waiting("transactionid");
  EXPECT_EQ(save.finish(), "");
  EXPECT_EQ(save.bookings_of_5(), "1\n");
  EXPECT_EQ(save.desk.get_phid_info(5)["name"], "Held");
}

// The same, but the first session is still inside its statement when the
// second try gives up waiting for it (the server's lock time-out): the first
// is ended, so its insertion is undone, and the booking is made once anew.
TEST(SharedRegisterLongCalls, BookingStillRunningAfterItsLinkBroke) {
  HeldSave save;
  save.proxy.reset_all();
  // The second try's insertion waits for the first session, in vain, then
  // for the test's lock itself once that session was ended.
  save.held.await_waiting("advisory", save.first);
  EXPECT_EQ(save.finish(), "");
  EXPECT_EQ(save.bookings_of_5(), "1\n");
  EXPECT_EQ(save.server.sql(save.db, "SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(save.first)),
            "0\n");
}

}  // namespace
}  // namespace velmora::testing
