// The register settings file: what each form gives libpq, and what is
// refused before any connection is tried.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "store/pg/pg_settings.h"
#include "support/temp_dir.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;

// Turns the parsed option pairs into a map so the tests can look one up by name. A map holds one
// value per name, so an option listed twice would not show here.
std::map<std::string, std::string> options_of(const RegisterSettings& s) {
  return {s.options.begin(), s.options.end()};
}

TEST(RegisterSettings, TlsForAServerOnAnotherComputer) {
  struct Case {
    const char* settings;
    const char* sslmode;  // "" when left to libpq
    const char* server;
  };
  // libpq takes a missing host from PGHOST, so a value set on the machine running the tests could
  // change what "dbname=v" alone means.
  ScopedEnv no_host{"PGHOST", std::nullopt};
  const Case cases[] = {
      {R"({"engine":"postgresql","connection":"host=db.clinic.lan dbname=velmora user=desk1"})", "verify-full",
       "db.clinic.lan, database velmora"},
      {R"({"engine":"postgresql","connection":"host=10.0.0.5 port=5433 dbname=velmora"})", "verify-full",
       "10.0.0.5:5433, database velmora"},
      {R"({"engine":"postgresql","connection":"host=localhost,db2.lan dbname=v"})", "verify-full",
       "localhost,db2.lan, database v"},
      {R"({"engine":"postgresql","connection":"postgresql://desk1@db.clinic.lan/velmora"})", "verify-full",
       "db.clinic.lan, database velmora"},
      {R"({"engine":"postgresql","connection":"host=db.clinic.lan dbname=v sslmode=require"})", "require",
       "db.clinic.lan, database v"},
      {R"({"engine":"postgresql","connection":"host=db.clinic.lan dbname=v","sslmode":"verify-ca"})", "verify-ca",
       "db.clinic.lan, database v"},
      {R"({"engine":"postgresql","connection":"host=127.0.0.1 port=5432 dbname=v"})", "", "127.0.0.1:5432, database v"},
      {R"({"engine":"postgresql","connection":"host=localhost dbname=v"})", "", "localhost, database v"},
      {R"({"engine":"postgresql","connection":"host=/var/run/postgresql dbname=v"})", "",
       "/var/run/postgresql, database v"},
      {R"({"engine":"postgresql","connection":"dbname=v"})", "", "the local server, database v"},
      {R"({"engine":"postgresql","service":"velmora"})", "verify-full", "service velmora"},
      {R"({"engine":"postgresql","service":"velmora","sslmode":"disable"})", "disable", "service velmora"},
      {R"({"engine":"postgresql","connection":"service=velmora host=127.0.0.1"})", "",
       "127.0.0.1 (service velmora)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    const RegisterSettings s = parse_register_settings(Json::parse(c.settings));
    EXPECT_EQ(s.engine, RegisterSettings::Engine::kPostgres);
    auto options = options_of(s);
    // A missing sslmode is compared as "", the table's mark for cases left to libpq.
    EXPECT_EQ(options.count("sslmode") ? options["sslmode"] : "", c.sslmode);
    EXPECT_EQ(s.server, c.server);
    // The program's time limits are always there.
    EXPECT_EQ(options["tcp_user_timeout"], "4000");
    EXPECT_EQ(options["keepalives"], "1");
    // statement_timeout is a server setting, not a libpq keyword, so it travels inside "options".
    // Without a unit it counts milliseconds, here 4 seconds.
    EXPECT_THAT(options["options"], HasSubstr("statement_timeout=4000"));
  }
}

TEST(RegisterSettings, OwnChoicesAreKept) {
  const RegisterSettings s = parse_register_settings(Json::parse(
      R"({"engine":"postgresql","connection":"host=127.0.0.1 connect_timeout=2 options='-c work_mem=8MB'"})"));
  auto options = options_of(s);
  EXPECT_EQ(options["connect_timeout"], "2");
  // The user's own text stays in front and the limits are appended. PostgreSQL lets the later of
  // two equal -c settings win, so the order matters. The lock limit is the shorter one, so a wait
  // for a lock ends with its own error before the statement limit is reached.
  EXPECT_EQ(options["options"], "-c work_mem=8MB -c statement_timeout=4000 -c lock_timeout=3000");
}

// Each refusal must come from parsing alone, and a password is refused in the keyword form as well
// as in the URI form.
TEST(RegisterSettings, Refused) {
  struct Case {
    const char* settings;
    const char* message;
  };
  const Case cases[] = {
      {R"([])", "must be a JSON object"},
      {R"({})", "do not say the engine"},
      {R"({"engine":"mysql"})", "unknown engine \"mysql\""},
      {R"({"engine":"sqlite","connection":"x"})", "take nothing else"},
      {R"({"engine":"postgresql"})", "exactly one of"},
      {R"({"engine":"postgresql","connection":"dbname=v","service":"v"})", "exactly one of"},
      {R"({"engine":"postgresql","connection":"host=a password=secret"})", "hold a password"},
      {R"({"engine":"postgresql","connection":"postgresql://desk:secret@db/v"})", "hold a password"},
      {R"({"engine":"postgresql","connection":"host='unterminated"})", "cannot be read"},
      {R"({"engine":"postgresql","connection":"colour=blue"})", "cannot be read"},
      {R"({"engine":"postgresql","connection":5})", "must be text"},
      {R"({"engine":"postgresql","service":"v","user":"desk"})", "unknown member \"user\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    try {
      parse_register_settings(Json::parse(c.settings));
      // Reached only when nothing was thrown; without it an accepted setting would pass unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

TEST(RegisterSettings, TheFile) {
  TempDir dir;
  // No file has been written yet: a missing one means the desk's own SQLite register, not an
  // error.
  EXPECT_EQ(read_register_settings(dir / "Register.json").engine, RegisterSettings::Engine::kSqlite);
  write_file(dir / "Register.json", R"({"engine": "sqlite"})");
  EXPECT_EQ(read_register_settings(dir / "Register.json").engine, RegisterSettings::Engine::kSqlite);
  write_file(dir / "Register.json", R"({"engine": "postgresql", "service": "velmora"})");
  EXPECT_EQ(read_register_settings(dir / "Register.json").engine, RegisterSettings::Engine::kPostgres);
  // JSON cut off in the middle must raise an error that names the file, not fall back to SQLite as
  // a missing file does.
  write_file(dir / "Register.json", "{\"engine\": ");
  EXPECT_THAT([&] {
    try {
      read_register_settings(dir / "Register.json");
    } catch (const std::exception& e) {
      // Copied into a string because the exception, and the text it owns, ends with the handler.
      return std::string(e.what());
    }
    // Nothing thrown gives "", which cannot contain the expected message, so the check fails.
    return std::string();
  }(),
              HasSubstr("Register.json are not valid JSON"));
}

}  // namespace
}  // namespace velmora::testing
