// The shared register when its server is down, restarts, or the link to it
// goes silent or breaks around a statement: every operation ends with a
// message naming the server, nothing acknowledged is lost, nothing is saved
// twice, the next call after the fault works, and a desk never falls back to
// a file of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "app/startup.h"
#include "common/clock.h"
#include "common/errors.h"
#include "store/pg/pg_register.h"
#include "register_calls.h"
#include "support/pg_server.h"
#include "support/tcp_proxy.h"
#include "support/temp_dir.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;

const LocalTime kToday = kBookingDay;

PatientDetails details(const Json& phid) {
  return {.name = "Asha R. Rao",
          .fathername = "Ravi R. Rao",
          .age = 35,
          .gender = "F",
          .mobile = "9000000001",
          .type = "Follow-up",
          .fee = 150,
          .phid = phid};
}

// The seven operations, each as one call.
struct Operation {
  const char* name;
  std::function<void(Register&, const Clock&)> call;
};
const Operation kOperations[] = {
    {"generate_phid", [](Register& r, const Clock&) { r.generate_phid(); }},
    {"get_phid_info", [](Register& r, const Clock&) { r.get_phid_info(1); }},
    {"save_booking", [](Register& r, const Clock& c) { book(r, c, 2); }},
    {"savedumybooking",
     [](Register& r, const Clock&) {
       r.save_placeholder({3, "Meena", 30, "Female"});
     }},
    {"mobile_history", [](Register& r, const Clock&) { r.mobile_history("9876543210"); }},
    {"get_history", [](Register& r, const Clock&) { get_history(r, "2025-03-07", "2025-03-07", "all"); }},
    {"update_patient_details", [](Register& r, const Clock& c) { r.update_patient_details(c, details(1)); }},
};

TEST(SharedRegisterFaults, ServerDownThenBack) {
  PgServer server;
  const std::string db = server.create_database();
  FixedClock clock{kToday};
  PgRegister r(parse_register_settings(server.settings(db)));
  book(r, clock, 1);
  const std::string named = "127.0.0.1:" + std::to_string(server.port()) + ", database " + db;

  server.stop();
  for (const Operation& op : kOperations) {
    SCOPED_TRACE(op.name);
    const std::string message = failure_of([&] { op.call(r, clock); });
    EXPECT_THAT(message, HasSubstr("the shared register at " + named));
  }

  // Back: the very next call works, on a new connection.
  server.start();
  for (const Operation& op : kOperations) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(failure_of([&] { op.call(r, clock); }), "");
  }
  EXPECT_EQ(r.get_phid_info(1)["name"], "Asha R. Rao");
  EXPECT_EQ(r.get_phid_info(2)["found"], true);

  // A restart while the desk is idle: its connection is stale, and the next
  // call still works.
  server.stop();
  server.start();
  EXPECT_EQ(get_history(r, "2025-03-07", "2025-03-07", "all").size(), 2u);
}

TEST(SharedRegisterFaults, SilentLinkEndsTheCallThenRecovers) {
  PgServer& server = shared_pg_server();
  const std::string db = server.create_database();
  TcpProxy proxy(server.port());
  FixedClock clock{kToday};
  PgRegister r(parse_register_settings(server.settings(db, proxy.port())));
  book(r, clock, 1);

  proxy.stall(true);
  const std::string message = failure_of([&] { book(r, clock, 2); });
  EXPECT_THAT(message, HasSubstr("the shared register at 127.0.0.1:" + std::to_string(proxy.port())));
  EXPECT_THAT(message, HasSubstr("whether the booking was saved could not be confirmed"));
  EXPECT_THAT(failure_of([&] { r.mobile_history("9876543210"); }), HasSubstr("did not answer in time"));
  proxy.stall(false);

  EXPECT_EQ(r.mobile_history("9876543210").size(), 1u);
  book(r, clock, 2);
  EXPECT_EQ(r.mobile_history("9876543210").size(), 2u);
}

// The link breaks once, before the statement reaches the server or after it
// ran there and before its answer came back: the write is done exactly once
// and acknowledged.
TEST(SharedRegisterFaults, LinkBreaksAroundAWrite) {
  PgServer& server = shared_pg_server();
  struct Case {
    const char* what;
    TcpProxy::Side side;
  };
  const Case cases[] = {{"before the statement arrives", TcpProxy::Side::kClient},
                        {"before the answer arrives", TcpProxy::Side::kServer}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string db = server.create_database();
    TcpProxy proxy(server.port());
    FixedClock clock{kToday};
    PgRegister r(parse_register_settings(server.settings(db, proxy.port())));
    // Each write is made once first for another patient, so that the
    // connection the cut hits has the statement ready and the cut falls on
    // the write itself.
    const std::function<void(const Json&)> writes[] = {
        [&](const Json& phid) { book(r, clock, phid); },
        [&](const Json& phid) {
          r.save_placeholder({phid, "Meena", 30, "Female"});
        },
        [&](const Json& phid) { r.update_patient_details(clock, details(phid)); },
    };
    for (const auto& write : writes) {
      write(9);
      proxy.cut_next(c.side);
      write(1);
    }
    for (const Json phid : {1, 9}) {
      const Json visits = r.get_phid_info(phid);
      EXPECT_EQ(visits["history"].size(), 2u);
      EXPECT_EQ(visits["history"][0]["date"], "");
      EXPECT_EQ(visits["history"][1]["name"], "Asha R. Rao");
    }
  }
}

// When the record a lost answer was for is there but is not the one sent
// (another desk's booking of that patient that day), the booking fails.
TEST(SharedRegisterFaults, LostAnswerAndAnotherDesksRecord) {
  PgServer& server = shared_pg_server();
  const std::string db = server.create_database();
  TcpProxy proxy(server.port());
  FixedClock clock{kToday};
  PgRegister desk(parse_register_settings(server.settings(db, proxy.port())));
  PgRegister other(parse_register_settings(server.settings(db)));
  book(desk, clock, 1);
  other.save_booking(clock, {5, "Other Patient", "", 1, "M", "1", "", 0, "New", "Dr. Iyer"});
  proxy.cut_next(TcpProxy::Side::kServer);
  const std::string message = failure_of([&] { book(desk, clock, 5); });
  EXPECT_THAT(message, ::testing::StartsWith("UNIQUE constraint failed: bookings.phid, bookings.bdate; a different "
                                             "booking dated 2025-03-07 of PHID 5 is already in the shared register"));
  EXPECT_EQ(desk.get_phid_info(5)["name"], "Other Patient");
}

// With register settings in the storage folder the desk opens no SQLite
// file, not even when the server cannot be reached.
TEST(SharedRegisterFaults, DeskOnASharedRegisterOpensNoFileOfItsOwn) {
  TempDir appdata;
  ScopedEnv env{"APPDATA", appdata.path()};
  std::filesystem::create_directories(appdata / "Velmora");
  write_file(appdata / "Velmora/Register.json",
             R"({"engine": "postgresql", "connection": "host=127.0.0.1 port=1 dbname=register user=desk"})");
  CoreState state;
  std::ostringstream notices;
  FixedClock clock{kToday};
  start_core(state, clock, notices);
  EXPECT_FALSE(state.store);
  ASSERT_NE(dynamic_cast<PgRegister*>(state.bookings()), nullptr);
  EXPECT_THAT(failure_of([&] { state.bookings()->generate_phid(); }),
              HasSubstr("the shared register at 127.0.0.1:1, database register cannot be reached"));
  EXPECT_FALSE(std::filesystem::exists(state.paths.DB_PATH));
}

TEST(SharedRegisterFaults, UnusableSettingsEndStartUp) {
  struct Case {
    std::string content;
    const char* message;
  };
  const Case cases[] = {
      {R"({"engine": "postgres"})", "Register.json: the register settings name an unknown engine \"postgres\""},
      {std::string(80000, '[') + std::string(80000, ']'), "Register.json are not valid JSON: the JSON text nests"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir appdata;
    ScopedEnv env{"APPDATA", appdata.path()};
    std::filesystem::create_directories(appdata / "Velmora");
    write_file(appdata / "Velmora/Register.json", c.content);
    CoreState state;
    std::ostringstream notices;
    FixedClock clock{kToday};
    try {
      start_core(state, clock, notices);
      ADD_FAILURE() << "started";
    } catch (const StartupError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

}  // namespace
}  // namespace velmora::testing
