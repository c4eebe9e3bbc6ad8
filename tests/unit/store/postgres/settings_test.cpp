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

// Feeds register settings to parse_register_settings and, from files in a temporary folder, to
// read_register_settings, then checks the options for libpq, the server's description or the
// refusal. No test here needs a running server, since each stops once the settings are read.
// Accepted settings pass through options_of, whose map lets a test look an option up by keyword,
// so neither the order of the options nor a keyword given twice shows up. Refused ones are caught
// as exceptions and matched by a part of their message, because the rest may hold a path or
// libpq's own words.
std::map<std::string, std::string> options_of(const RegisterSettings& s) {
  return {s.options.begin(), s.options.end()};
}

TEST(RegisterSettings, TlsForAServerOnAnotherComputer) {
  struct Case {
    const char* settings;
    const char* sslmode;  // "" when left to libpq
    const char* server;
  };
  // libpq takes a missing host from PGHOST, so a value left in the environment could turn the
  // "dbname=v" case from the local server into a remote one.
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
      // Only loopback addresses are this computer, not names that look like one.
      {R"({"engine":"postgresql","connection":"host=127.db.clinic.lan dbname=v"})", "verify-full",
       "127.db.clinic.lan, database v"},
      {R"({"engine":"postgresql","connection":"host=127.0.0.1.clinic.lan dbname=v"})", "verify-full",
       "127.0.0.1.clinic.lan, database v"},
      {R"({"engine":"postgresql","connection":"host=127.0.0.256 dbname=v"})", "verify-full",
       "127.0.0.256, database v"},
      {R"({"engine":"postgresql","connection":"host=127.5.6.7 dbname=v"})", "", "127.5.6.7, database v"},
      {R"({"engine":"postgresql","connection":"host=::1 dbname=v"})", "", "::1, database v"},
      {R"({"engine":"postgresql","connection":"host=0:0:0:0:0:0:0:1 dbname=v"})", "", "0:0:0:0:0:0:0:1, database v"},
      {R"({"engine":"postgresql","connection":"host=::1:0 dbname=v"})", "verify-full", "::1:0, database v"},
      {R"({"engine":"postgresql","connection":"host=LocalHost dbname=v"})", "", "LocalHost, database v"},
      {R"({"engine":"postgresql","connection":"host=localhost.clinic.lan dbname=v"})", "verify-full",
       "localhost.clinic.lan, database v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    const RegisterSettings s = parse_register_settings(Json::parse(c.settings));
    EXPECT_EQ(s.engine, RegisterSettings::Engine::kPostgres);
    // Not const, because operator[] on a map needs to insert. A missing option then reads as empty
    // text and fails its comparison instead of throwing.
    auto options = options_of(s);
    EXPECT_EQ(options.count("sslmode") ? options["sslmode"] : "", c.sslmode);
    EXPECT_EQ(s.server, c.server);
    // The program's time limits are always there.
    EXPECT_EQ(options["tcp_user_timeout"], "4000");
    EXPECT_EQ(options["client_encoding"], "UTF8");
    EXPECT_EQ(options["keepalives"], "1");
    // Matched as a part, since other server options share this text. PostgreSQL reads the bare
    // number as milliseconds, so a statement gets 60 seconds.
    EXPECT_THAT(options["options"], HasSubstr("statement_timeout=60000"));
  }
}

// Unlike the timeout in the next test, an encoding chosen in the connection is overridden: LATIN1
// goes in and UTF8 comes out.
TEST(RegisterSettings, TextsAlwaysInUtf8) {
  const RegisterSettings s = parse_register_settings(
      Json::parse(R"({"engine":"postgresql","connection":"host=127.0.0.1 client_encoding=LATIN1"})"));
  EXPECT_EQ(options_of(s)["client_encoding"], "UTF8");
}

TEST(RegisterSettings, OwnChoicesAreKept) {
  const RegisterSettings s = parse_register_settings(Json::parse(
      R"({"engine":"postgresql","connection":"host=127.0.0.1 connect_timeout=2 options='-c work_mem=8MB'"})"));
  auto options = options_of(s);
  EXPECT_EQ(options["connect_timeout"], "2");
  // Compared whole: the program's limits are appended after the user's own -c, which must survive,
  // and a lock is given up after 3 seconds, well before the 60 of a statement.
  EXPECT_EQ(options["options"], "-c work_mem=8MB -c statement_timeout=60000 -c lock_timeout=3000");
}

// A password is refused both as a keyword and inside a URI, and a client key's passphrase has a
// message of its own. Connection and service exclude each other, so giving neither and giving both
// end in the same "exactly one of".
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
      {R"({"engine":"postgresql","connection":"host=a sslpassword=secret"})", "passphrase of a client key"},
      {R"({"engine":"postgresql","connection":"postgresql://desk@db/v?sslpassword=secret"})",
       "passphrase of a client key"},
      {R"({"engine":"postgresql","connection":"host='unterminated"})", "cannot be read"},
      {R"({"engine":"postgresql","connection":"colour=blue"})", "cannot be read"},
      {R"({"engine":"postgresql","connection":5})", "must be text"},
      {R"({"engine":"postgresql","service":"v","user":"desk"})", "unknown member \"user\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    try {
      parse_register_settings(Json::parse(c.settings));
      // Reached only when nothing was thrown. It marks the test failed but lets the loop go on to
      // the other cases.
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

// libpq's own messages about a connection string it cannot read may quote
// the string: its password is never shown.
TEST(RegisterSettings, NoPasswordInMessages) {
  // Each string breaks at a different point: an unclosed bracket, an unknown URI parameter, a bad
  // percent escape, an unknown keyword and a keyword without a value.
  const char* const connections[] = {
      "postgresql://desk:s3cret@[::1/v",
      "postgresql://desk:s3cret@db/v?password=s3cret&colour=blue",
      "postgresql://desk:s3cret@db%zz/v",
      "host=db password=s3cret colour=blue",
      "host=db password='s3 cret' dbname",
  };
  for (const char* connection : connections) {
    SCOPED_TRACE(connection);
    try {
      parse_register_settings(Json{{"engine", "postgresql"}, {"connection", connection}});
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), HasSubstr("cannot be read"));
      // Looks for the first two characters rather than the whole password, so a message that
      // quotes only a piece of it, such as the part before the space in 's3 cret', fails too.
      EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("s3")));
    }
  }
  struct Case {
    const char* text;
    const char* shown;
  };
  // The mask is five stars whatever the password's length. A quoted value runs to its closing
  // quote, past the escaped one, so nothing after the inner quote leaks. Only the whole keyword
  // counts, which leaves mypassword alone, and h:5432 without an @ is a host and port.
  const Case cases[] = {
      {"uri \"postgres://u:pw@h/d\"", "uri \"postgres://u:*****@h/d\""},
      {"postgresql://u@h/d?sslpassword=pw&x=1", "postgresql://u@h/d?sslpassword=*****&x=1"},
      {"host=h password = 'p w\\' x' user=u", "host=h password = ***** user=u"},
      {"host=h mypassword=p", "host=h mypassword=p"},
      {"postgresql://h:5432/d", "postgresql://h:5432/d"},
  };
  for (const Case& c : cases) EXPECT_EQ(without_passwords(c.text), c.shown);
}

// A value from outside is quoted in a message by its first 200 characters;
// a file nested past any settings' need is refused before it is built.
TEST(RegisterSettings, BadValuesQuotedInShort) {
  TempDir dir;
  // A quote cut at 200 characters holds only x. Any run of y means that more than 300 were copied.
  const std::string long_name = std::string(300, 'x') + std::string(10000, 'y');
  const std::string deep = std::string(80000, '[') + std::string(80000, ']');
  struct Case {
    std::string content;
    const char* message;
  };
  const Case cases[] = {
      {deep, "nests deeper than 64 levels"},
      {"{\"engine\": \"" + long_name + "\"}", "unknown engine \""},
      {"{\"" + long_name + "\": 1, \"engine\": \"sqlite\"}", "unknown member \""},
      {"[\"" + long_name + "\"]", "must be a JSON object"},
      {"{\"engine\": \"postgresql\", \"connection\": \"postgresql://[" + long_name + "\"}", "cannot be read"},
      {"{\"engine\": \"" + long_name + "\u0001\"}", "not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    write_file(dir / "Register.json", c.content);
    try {
      read_register_settings(dir / "Register.json");
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      const std::string message = e.what();
      EXPECT_THAT(message, HasSubstr(c.message));
      // The limit covers the whole message, the quoted value and the words around it. On failure
      // only its first 600 characters are printed, to keep the log readable.
      EXPECT_LT(message.size(), 600u) << message.substr(0, 600);
      // Three in a row, because a single y may well occur in the path or the wording.
      EXPECT_THAT(message, ::testing::Not(HasSubstr("yyy")));
    }
  }
}

TEST(RegisterSettings, TheFile) {
  TempDir dir;
  // Must come before the first write_file: with no settings file, the desk uses its own SQLite
  // register.
  EXPECT_EQ(read_register_settings(dir / "Register.json").engine, RegisterSettings::Engine::kSqlite);
  write_file(dir / "Register.json", R"({"engine": "sqlite"})");
  EXPECT_EQ(read_register_settings(dir / "Register.json").engine, RegisterSettings::Engine::kSqlite);
  write_file(dir / "Register.json", R"({"engine": "postgresql", "service": "velmora"})");
  EXPECT_EQ(read_register_settings(dir / "Register.json").engine, RegisterSettings::Engine::kPostgres);
  // A file cut off in the middle is an error and does not fall back to SQLite as a missing one
  // does.
  write_file(dir / "Register.json", "{\"engine\": ");
  EXPECT_THAT([&] {
    try {
      read_register_settings(dir / "Register.json");
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    // If the file were accepted, this empty text would fail the match below.
    return std::string();
  }(),
              HasSubstr("Register.json are not valid JSON"));
}

}  // namespace
}  // namespace velmora::testing
