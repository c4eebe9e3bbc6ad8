// The shared connection: constraint failures, commits, no transaction left
// open after a failure, and many threads writing through the store lock.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/database_probe.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::TempDir;

// Each test gets its own directory and a fresh database. insert() and in_transaction() each open a
// Session on the store's shared connection and end it on return, while committed() goes by the
// file path and so sees a write only once it is committed.
class StoreConnection : public ::testing::Test {
 protected:
  // Inserts one record from the given values; the message of its failure,
  // or "" when it was stored.
  std::string insert(const Json& phid, const Json& bdate, const Json& p_name) {
    // The Session stands outside the try, so the Statement is destroyed before it on success and
    // on failure alike.
    Session session(store.connection());
    try {
      Statement s(session, "INSERT INTO bookings (phid, bdate, p_name) VALUES (?, ?, ?)");
      s.bind(1, phid).bind(2, bdate).bind(3, p_name).run();
      return "";
    } catch (const Error& e) {
      return e.what();
    }
  }
  bool in_transaction() {
    Session session(store.connection());
    // SQLite reports autocommit as off from BEGIN until the commit or rollback, so the negated
    // value means a transaction is open.
    return !sqlite3_get_autocommit(session.db());
  }
  // The records as another connection sees them: only committed ones.
  Json committed(const char* sql = "SELECT uhid, phid, bdate, p_name, conslt_fee FROM bookings ORDER BY uhid") {
    return testing::query(path, sql);
  }

  // The order matters: path is built from dir and store from path, and destruction runs backwards,
  // so the store goes before its directory does.
  TempDir dir;
  std::string path = dir / "Hospital_data_DB.db";
  SqliteRegister store{path};
};

TEST_F(StoreConnection, ConstraintsRejectWithSqlitesOwnMessageAndStoreNothing) {
  ASSERT_EQ(insert(5, "2025-03-07", "Asha"), "");
  struct Case {
    Json phid, bdate, p_name;
    const char* message;
  };
  // The text "5" clashes with the stored 5 because the INTEGER affinity of phid turns it into a
  // number before the unique check.
  const Case cases[] = {
      {5, "2025-03-07", "Again", "UNIQUE constraint failed: bookings.phid, bookings.bdate"},
      {"5", "2025-03-07", "As text", "UNIQUE constraint failed: bookings.phid, bookings.bdate"},
      {nullptr, "2025-03-07", "No PHID", "NOT NULL constraint failed: bookings.phid"},
      {6, nullptr, "No date", "NOT NULL constraint failed: bookings.bdate"},
      {6, "2025-03-07", nullptr, "NOT NULL constraint failed: bookings.p_name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(insert(c.phid, c.bdate, c.p_name), c.message);
    // A transaction left open here would hide the later inserts from committed().
    EXPECT_FALSE(in_transaction());
  }
  EXPECT_EQ(committed(), Json::parse(R"([[1, 5, "2025-03-07", "Asha", 0]])"));
  // The same patient on another day, and a placeholder with the empty date.
  EXPECT_EQ(insert(5, "2025-03-08", "Asha"), "");
  EXPECT_EQ(insert(5, "", "Asha"), "");
  // The five rejected inserts used up no numbers: the next stored rows get uhid 2 and 3.
  EXPECT_EQ(committed("SELECT uhid, bdate FROM bookings ORDER BY uhid"),
            Json::parse(R"([[1, "2025-03-07"], [2, "2025-03-08"], [3, ""]])"));
}

TEST_F(StoreConnection, TheFeeDefaultsToZeroOnlyWhenNotNamed) {
  {
    Session session(store.connection());
    Statement(session, "INSERT INTO bookings (phid, bdate, p_name) VALUES (1, 'd', 'A')").run();
    Statement s(session, "INSERT INTO bookings (phid, bdate, p_name, conslt_fee) VALUES (2, 'd', 'B', ?)");
    // Naming the column and binding null stores NULL, since conslt_fee has a default but no NOT
    // NULL; the default applies only to the insert that leaves the column out.
    s.bind(1, nullptr).run();
  }
  EXPECT_EQ(committed("SELECT phid, conslt_fee FROM bookings ORDER BY uhid"), Json::parse("[[1, 0], [2, null]]"));
}

TEST_F(StoreConnection, EachWriteIsCommittedWhenItReturns) {
  ASSERT_EQ(insert(1, "2025-03-07", "A"), "");
  EXPECT_FALSE(in_transaction());
  EXPECT_EQ(committed().size(), 1u);
  {
    Session session(store.connection());
    Statement(session, "UPDATE bookings SET p_name = 'B' WHERE phid = 1").run();
  }
  EXPECT_EQ(committed("SELECT p_name FROM bookings"), Json::parse(R"([["B"]])"));
}

TEST_F(StoreConnection, AFailureInsideATransactionRollsItBackAndTheNextWriteCommits) {
  {
    Session session(store.connection());
    exec(session, "BEGIN");
    Statement(session, "INSERT INTO bookings (phid, bdate, p_name) VALUES (1, 'd', 'Half done')").run();
    Statement again(session, "INSERT INTO bookings (phid, bdate, p_name) VALUES (1, 'd', 'Clash')");
    EXPECT_THROW(again.run(), Error);
    // On a constraint failure SQLite by default undoes only the failing statement and keeps the
    // transaction open. Autocommit being back on shows that the failing run() also rolled back the
    // 'Half done' row.
    EXPECT_TRUE(sqlite3_get_autocommit(session.db()));
  }
  {
    Session session(store.connection());
    exec(session, "BEGIN");
    Statement(session, "INSERT INTO bookings (phid, bdate, p_name) VALUES (2, 'd', 'Half done')").run();
    // The same rule for a failure raised by exec() instead of Statement::run().
    EXPECT_THROW(exec(session, "INSERT INTO bookings (phid, bdate, p_name) VALUES (2, 'd', 'Clash')"), Error);
    EXPECT_TRUE(sqlite3_get_autocommit(session.db()));
  }
  EXPECT_EQ(committed(), Json::array());
  ASSERT_EQ(insert(3, "d", "Next"), "");
  EXPECT_EQ(committed(), Json::parse(R"([[1, 3, "d", "Next", 0]])"));  // the rollback took back its numbers too
}

TEST_F(StoreConnection, AStatementThatCannotBePreparedFailsWithSqlitesMessage) {
  Session session(store.connection());
  try {
    Statement s(session, "SELECT no_such_column FROM bookings");
    // Reached only if the constructor did not throw: the error must come from preparing, before
    // any step.
    FAIL() << "prepared";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "no such column: no_such_column");
  }
  EXPECT_TRUE(sqlite3_get_autocommit(session.db()));
}

TEST_F(StoreConnection, ManyThreadsWritingAtOnceThroughTheLockAllSucceed) {
  // Gives 480 rows. The phids are t * 1000 + i with i below 40, so no two threads share one;
  // thread 11 writes 11000 to 11039.
  constexpr int kThreads = 12, kEach = 40;
  std::vector<std::thread> threads;
  // One slot per thread, so the counting needs no lock; the slots are read after the joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // insert() has ended its own Session by the time the one below is opened.
        if (!insert(t * 1000 + i, "2025-03-07", "P" + std::to_string(t)).empty()) ++failures[t];
        // Reads between the writes, as other bridge calls do.
        Session session(store.connection());
        Statement s(session, "SELECT MAX(phid) FROM bookings");
        s.step();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  const Json rows = committed("SELECT uhid, phid FROM bookings ORDER BY uhid");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kThreads * kEach));
  std::set<long long> phids;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Uhids run from 1 to 480 without a gap, so no write was lost or took a number in vain.
    EXPECT_EQ(rows[i][0], static_cast<long long>(i + 1));
    phids.insert(rows[i][1].get<long long>());
  }
  // The set drops duplicates, so equal sizes mean that every phid arrived exactly once.
  EXPECT_EQ(phids.size(), rows.size());
  EXPECT_FALSE(in_transaction());
}

}  // namespace
}  // namespace velmora
