// What the desk reads from the shared register's server: names in every
// script whatever client encoding the environment asks for, a database that
// cannot hold them refused with a sentence, and a failed statement in the
// words the desk's own SQLite file uses for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/register_tool.h"
#include "common/clock.h"
#include "store/pg/pg_register.h"
#include "register_calls.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;

const LocalTime kToday = kBookingDay;

TEST(SharedRegisterTexts, NamesInEveryScriptWhateverTheClientEncoding) {
  PgServer& server = shared_pg_server();
  const std::string db = server.create_database();
  const std::string name = "Ā\u015bā \u0bb0\u0bbe\u0bae\u0bcd \u0930\u093e\u092e";
  {
    ScopedEnv latin{"PGCLIENTENCODING", "LATIN1"};
    Json settings = server.settings(db);
    settings["connection"] = settings["connection"].get<std::string>() + " client_encoding=LATIN1";
    PgRegister r(parse_register_settings(settings));
    FixedClock clock{kToday};
    book(r, clock, 1, name);
    EXPECT_EQ(r.get_phid_info(1)["name"], name);
  }
  EXPECT_EQ(server.sql(db, "SELECT p_name #>> '{}' FROM bookings"), name + "\n");
}

TEST(SharedRegisterTexts, DatabaseNotInUtf8IsRefused) {
  PgServer& server = shared_pg_server();
  const std::string db = server.create_database();
  const std::string latin = db + "_latin1";
  server.sql(db, "CREATE DATABASE " + latin + " ENCODING 'LATIN1' TEMPLATE template0");
  PgRegister r(parse_register_settings(server.settings(latin)));
  const char* const sentence = "is a database in the encoding LATIN1, which cannot hold every name the desks write";
  EXPECT_THAT(failure_of([&] { r.generate_phid(); }), HasSubstr(sentence));

  TempDir appdata;
  ScopedEnv env{"APPDATA", appdata.path()};
  std::filesystem::create_directories(appdata / "Velmora");
  write_file(appdata / "Velmora/Register.json", server.settings(latin).dump());
  std::ostringstream out, err;
  FixedClock clock{kToday};
  EXPECT_EQ(cli::run_register_tool({"check"}, out, err, clock), 1);
  EXPECT_THAT(err.str(), HasSubstr(sentence));
  // Nothing was made there.
  EXPECT_EQ(server.sql(latin, "SELECT count(*) FROM pg_tables WHERE tablename = 'bookings'"), "0\n");
}

// Failures the desk's own file words as SQLite does are worded so here too
// (the conformance cases compare them with the file's); any other failure of
// the server keeps its words, behind the server's name.
TEST(SharedRegisterTexts, FailuresInTheDesksWords) {
  PgServer& server = shared_pg_server();
  const std::string db = server.create_database();
  PgRegister r(parse_register_settings(server.settings(db)));
  FixedClock clock{kToday};
  r.prepare();
  // A rule of the clinic's own, added on the server by hand.
  server.sql(db, "ALTER TABLE bookings ADD CONSTRAINT fee_below_ten_thousand CHECK (conslt_fee < '10000')");
  const std::string named = "the shared register at 127.0.0.1:" + std::to_string(server.port()) + ", database " + db;
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string message;
  };
  const Case cases[] = {
      {"null name", [&] { book(r, clock, 1, nullptr); }, "NOT NULL constraint failed: bookings.p_name"},
      {"null phid", [&] { book(r, clock, nullptr, "Asha"); }, "NOT NULL constraint failed: bookings.phid"},
      {"other",
       [&] {
         r.save_booking(clock, {2, "Asha", "", nullptr, "F", "1", "", 20000, "New", "Dr. Mehta"});
       },
       named + ": new row for relation \"bookings\" violates check constraint \"fee_below_ten_thousand\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failure_of(c.call), c.message);
  }
  r.save_placeholder({3, "Meena", nullptr, "Female"});
  EXPECT_EQ(failure_of([&] {
              r.save_placeholder({3, "Meena", nullptr, "Female"});
            }),
            "UNIQUE constraint failed: bookings.phid, bookings.bdate");
  // A column changed by hand to another type.
  server.sql(db, "ALTER TABLE bookings ALTER COLUMN p_age TYPE integer USING (p_age #>> '{}')::integer");
  EXPECT_EQ(failure_of([&] { book(r, clock, 1, "Asha"); }), "datatype mismatch");
}

}  // namespace
}  // namespace velmora::testing
