// Name search on the shared register beyond what it answers (the
// conformance cases compare the answers with the desk's own file): the
// pg_trgm index is made by the register's owner, a desk that may not make
// it still finds patients and the register tool's check names the command
// a superuser must run, and bookings written by another program are found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "cli/register_tool.h"
#include "app/startup.h"
#include "common/clock.h"
#include "store/pg/pg_name_search.h"
#include "store/pg/pg_register.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;

TEST(SharedRegisterNameSearch, WhatASuperuserMustRun) {
  struct Case {
    int version;
    const char* sqlstate;
    const char* says;  // "" for no advice
  } cases[] = {
      {150004, "", ""},
      {120015, "", ""},  // a superuser made it already
      {120015, "42501", "on PostgreSQL 12 pg_trgm is not yet a trusted extension (it is from version 13)"},
      {110000, "42501", "on PostgreSQL 11 pg_trgm is not yet a trusted extension"},
      {130000, "42501", "this desk may not add the pg_trgm extension (it needs the database's owner"},
      {150004, "42501", "this desk may not add the pg_trgm extension"},
      {150004, "58P01", "the server lacks the pg_trgm extension. Install the server's contrib package"},
      {120015, "0A000", "the server lacks the pg_trgm extension"},
      {160000, "XX000", "this desk may not add the pg_trgm extension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + c.sqlstate);
    const std::optional<std::string> advice = trigram_advice(c.version, c.sqlstate, "clinic");
    if (*c.says == '\0') {
      EXPECT_FALSE(advice) << *advice;
      continue;
    }
    ASSERT_TRUE(advice);
    EXPECT_THAT(*advice, HasSubstr(c.says));
    EXPECT_THAT(*advice, HasSubstr("must run \"CREATE EXTENSION pg_trgm;\" in database \"clinic\""));
  }
}

struct ToolRun {
  int status;
  std::string out, err;
};

// velmora-register's check, on a desk whose Register.json is `settings`.
ToolRun check_with(const Json& settings) {
  TempDir appdata;
  std::filesystem::create_directories(appdata / "Velmora");
  write_file(appdata / "Velmora/Register.json", settings.dump());
  ScopedEnv env{"APPDATA", appdata.path()};
  std::ostringstream out, err;
  FixedClock clock{LocalTime{2025, 3, 7, 10, 0, 0}};
  const int status = cli::run_register_tool({"check"}, out, err, clock);
  return {status, out.str(), err.str()};
}

// Register settings for `database` as the role `role`.
Json settings_as(PgServer& server, const std::string& database, const std::string& role) {
  Json s = server.settings(database);
  s["connection"] = s["connection"].get<std::string>() + " user=" + role;
  return s;
}

Json phids(const Json& found) {
  Json out = Json::array();
  for (const Json& p : found) out.push_back(p["phid"]);
  return out;
}

TEST(SharedRegisterNameSearch, IndexedByTheOwnerAndAdvisedOtherwise) {
  PgServer& server = shared_pg_server();
  FixedClock clock{LocalTime{2025, 3, 7, 10, 0, 0}};

  // A desk whose role may use the register's schema but not add extensions
  // to its database: searches answer all the same, and check says what to
  // run.
  const std::string db = server.create_database();
  const std::string clerk = "clerk_" + db;
  server.sql(db, "CREATE ROLE " + clerk + " LOGIN; GRANT ALL ON SCHEMA public TO " + clerk);
  {
    PgRegister desk(parse_register_settings(settings_as(server, db, clerk)));
    desk.save_booking(clock, {1, "Asha Rao", "", 30, "F", "1", "", 100, "New", "Dr. Mehta"});
    desk.save_booking(clock, {2, "आशा देवी", "", 30, "F", "2", "", 100, "New", "Dr. Mehta"});
    EXPECT_EQ(phids(desk.find_patients("आशा")), Json::array({2}));
    const std::optional<std::string> advice = desk.name_search_advice();
    ASSERT_TRUE(advice);
    EXPECT_THAT(*advice, HasSubstr("in database \"" + db + "\""));
  }
  ToolRun run = check_with(settings_as(server, db, clerk));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("holds 2 bookings\nName search is not indexed: this desk may not add the pg_trgm "
                                 "extension"));
  EXPECT_THAT(run.out, HasSubstr("must run \"CREATE EXTENSION pg_trgm;\" in database \"" + db + "\""));

  // Once a superuser has run it, the desk makes the index itself.
  server.sql(db, "CREATE EXTENSION pg_trgm");
  run = check_with(settings_as(server, db, clerk));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("Name search")));
  EXPECT_EQ(server.sql(db, "SELECT indexname FROM pg_indexes WHERE tablename = 'booking_name_keys' AND indexdef LIKE "
                           "'%gin_trgm_ops%'"),
            "booking_name_keys_trigrams\n");

  // The database's owner adds the extension itself (trusted from version 13).
  const std::string owned = server.create_database();
  const std::string owner = "owner_" + owned;
  server.sql(owned, "CREATE ROLE " + owner + " LOGIN; ALTER DATABASE " + owned + " OWNER TO " + owner +
                        "; ALTER SCHEMA public OWNER TO " + owner);
  PgRegister desk(parse_register_settings(settings_as(server, owned, owner)));
  desk.save_booking(clock, {1, "Meena Kumari", "", 30, "F", "1", "", 100, "New", "Dr. Mehta"});
  EXPECT_FALSE(desk.name_search_advice());
  EXPECT_EQ(server.sql(owned, "SELECT extname FROM pg_extension WHERE extname = 'pg_trgm'"), "pg_trgm\n");

  // Bookings written, or renamed, by another program than this one have no
  // key or an old one: a desk's first search makes them.
  server.sql(owned,
             "INSERT INTO bookings (phid, bdate, p_name) VALUES ('7', '2025-03-07', '\"JOSÉ Müller\"'); "
             "UPDATE bookings SET p_name = '\"Meena Devi\"' WHERE phid = '1'");
  PgRegister later(parse_register_settings(settings_as(server, owned, owner)));
  EXPECT_EQ(phids(later.find_patients("jose mu")), Json::array({7}));
  EXPECT_EQ(phids(later.find_patients("meena devi")), Json::array({1}));
  EXPECT_EQ(phids(later.find_patients("kumari")), Json::array());
}

}  // namespace
}  // namespace velmora::testing
