// The bookings table as the store creates it, and what opening does to an
// existing database: nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/database_probe.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::query;
using testing::run_sql;
using testing::TempDir;

TEST(StoreSchema, AFreshFileGetsExactlyTheBookingsTable) {
  TempDir dir;
  // The store below lives in a block of its own, so it is already destroyed when the queries read
  // the file by its path.
  const std::string path = dir / "Hospital_data_DB.db";
  { SqliteRegister store(path); }
  ASSERT_TRUE(std::filesystem::is_regular_file(path));

  // SQLite keeps the text of the CREATE statement, so spacing, line breaks and column order all
  // count in this comparison. A change to the layout of the store's SQL fails here even when the
  // columns stay the same.
  EXPECT_EQ(query(path, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'bookings'"),
            Json::array({Json::array({"CREATE TABLE bookings (\n"
                                      "    uhid INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                      "    phid INTEGER NOT NULL,\n"
                                      "    bdate DATE NOT NULL,\n"
                                      "    p_name TEXT NOT NULL,\n"
                                      "    fathername TEXT,\n"
                                      "    p_age INTEGER,\n"
                                      "    gender TEXT,\n"
                                      "    p_address TEXT,\n"
                                      "    p_mobile TEXT,\n"
                                      "    drname TEXT,\n"
                                      "    p_type TEXT,\n"
                                      "    conslt_fee INTEGER DEFAULT 0,\n"
                                      "    UNIQUE(phid, bdate)\n"
                                      ")"})}));
  // Column by column: position, name, declared type, not null, default, key.
  EXPECT_EQ(query(path, "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('bookings')"),
            Json::parse(R"([[0, "uhid", "INTEGER", 0, null, 1],
                            [1, "phid", "INTEGER", 1, null, 0],
                            [2, "bdate", "DATE", 1, null, 0],
                            [3, "p_name", "TEXT", 1, null, 0],
                            [4, "fathername", "TEXT", 0, null, 0],
                            [5, "p_age", "INTEGER", 0, null, 0],
                            [6, "gender", "TEXT", 0, null, 0],
                            [7, "p_address", "TEXT", 0, null, 0],
                            [8, "p_mobile", "TEXT", 0, null, 0],
                            [9, "drname", "TEXT", 0, null, 0],
                            [10, "p_type", "TEXT", 0, null, 0],
                            [11, "conslt_fee", "INTEGER", 0, "0", 0]])"));
  // The only tables: bookings, SQLite's own sequence for AUTOINCREMENT, and
  // the name index (an FTS5 table and the tables FTS5 keeps it in).
  EXPECT_EQ(query(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            Json::parse(R"([["booking_names"], ["booking_names_config"], ["booking_names_content"],
                            ["booking_names_data"], ["booking_names_docsize"], ["booking_names_idx"],
                            ["bookings"], ["sqlite_sequence"]])"));
  // The constraint's own unique index over (phid, bdate).
  EXPECT_EQ(query(path,
                  "SELECT il.origin, il.\"unique\", group_concat(ii.name, ',') FROM pragma_index_list('bookings') il, "
                  "pragma_index_info(il.name) ii WHERE il.origin = 'u' GROUP BY il.name"),
            Json::parse(R"([["u", 1, "phid,bdate"]])"));
}

TEST(StoreSchema, TheRollbackJournalAtTheDefaultSynchronousSetting) {
  TempDir dir;
  SqliteRegister store(dir / "Hospital_data_DB.db");
  Session session(store.connection());
  Statement journal(session, "PRAGMA journal_mode");
  ASSERT_TRUE(journal.step());
  EXPECT_EQ(journal.column(0), "delete");
  Statement sync(session, "PRAGMA synchronous");
  ASSERT_TRUE(sync.step());
  EXPECT_EQ(sync.column(0), 2);  // FULL
}

TEST(StoreSchema, ReopeningKeepsEveryRowAndNeverReusesAUhid) {
  TempDir dir;
  const std::string path = dir / "Hospital_data_DB.db";
  {
    // Phids 11, 12 and 13 get uhids 1, 2 and 3. The block closes this store before the row is
    // deleted through the path.
    SqliteRegister store(path);
    Session session(store.connection());
    for (int phid : {11, 12, 13}) {
      Statement s(session, "INSERT INTO bookings (phid, bdate, p_name) VALUES (?, '2025-03-07', 'P')");
      s.bind(1, phid).run();
    }
  }
  // The newest record goes (the program never deletes; this shows that its
  // number is not handed out again).
  run_sql(path, "DELETE FROM bookings WHERE uhid = 3");
  {
    // AUTOINCREMENT keeps the highest number given out in sqlite_sequence, which must survive the
    // reopening. The new row therefore gets 4; a plain integer key would take the largest
    // remaining uhid plus one, which is 3 again.
    SqliteRegister store(path);
    Session session(store.connection());
    Statement(session, "INSERT INTO bookings (phid, bdate, p_name) VALUES (14, '2025-03-08', 'Q')").run();
  }
  EXPECT_EQ(query(path, "SELECT uhid, phid, bdate FROM bookings ORDER BY uhid"),
            Json::parse(R"([[1, 11, "2025-03-07"], [2, 12, "2025-03-07"], [4, 14, "2025-03-08"]])"));
}

TEST(StoreSchema, ATableWithOtherColumnsIsLeftAsItIs) {
  TempDir dir;
  const std::string path = dir / "Hospital_data_DB.db";
  run_sql(path,
          "CREATE TABLE bookings (id INTEGER PRIMARY KEY, patient TEXT, visit TEXT);"
          "INSERT INTO bookings (patient, visit) VALUES ('Old Patient', '2019-01-01');"
          "CREATE TABLE notes (body TEXT);");
  // Names and SQL of all tables are compared, so a table added on opening, such as the name index
  // of a fresh file, would fail the test just as an altered one would.
  const char* tables = "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name";
  const Json before = query(path, tables);
  // The store is opened and closed again inside the macro, so the queries below see what both
  // steps left behind.
  ASSERT_NO_THROW({ SqliteRegister store(path); });
  EXPECT_EQ(query(path, tables), before);
  EXPECT_EQ(query(path, "SELECT * FROM bookings"), Json::parse(R"([[1, "Old Patient", "2019-01-01"]])"));
}

// A table of another make whose phid column holds text: numbers held as
// text count for the next PHID, text that is no whole number does not.
TEST(StoreSchema, NextPhidCountsNumbersHeldAsText) {
  TempDir dir;
  const std::string path = dir / "Hospital_data_DB.db";
  // No UNIQUE constraint and a TEXT phid, so the values are stored as the texts given, blanks
  // included.
  run_sql(path,
          "CREATE TABLE bookings (uhid INTEGER PRIMARY KEY AUTOINCREMENT, phid TEXT NOT NULL, bdate DATE NOT NULL, "
          "p_name TEXT NOT NULL, fathername TEXT, p_age INTEGER, gender TEXT, p_address TEXT, p_mobile TEXT, "
          "drname TEXT, p_type TEXT, conslt_fee INTEGER DEFAULT 0);"
          "INSERT INTO bookings (phid, bdate, p_name) VALUES ('7', '', 'A'), (' 41 ', '', 'B'), ('9', '', 'C'), "
          "('4.0e1', '', 'D'), ('A-900', '', 'E'), ('99.5', '', 'F')");
  SqliteRegister store(path);
  // ' 41 ' is the largest whole number once its blanks are ignored, and 41 + 1 = 42. Compared as
  // text, '9' would beat it. 'A-900' and '99.5' must not count: a 99.5 taken into the maximum
  // would push the answer far past 42.
  EXPECT_EQ(store.generate_phid(), 42);
  // Written through the path while the store stays open, so the next call has to look at the table
  // again instead of counting on from 42. The TEXT column holds it as '100', which sorts before
  // '9' as text but still has to win as a number.
  run_sql(path, "INSERT INTO bookings (phid, bdate, p_name) VALUES (100, '', 'G')");
  EXPECT_EQ(store.generate_phid(), 101);
}

}  // namespace
}  // namespace velmora
