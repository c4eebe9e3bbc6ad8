#pragma once
// The SQLite engine's way to its connection (SqliteRegister::connection()),
// for the engine's own units and the store's parts that read the desk's file
// (backups, the typed values of the shared register): a Session holds the
// store lock, and every statement is made within one.
#include <sqlite3.h>

#include <mutex>

#include "common/json.h"
#include "store/booking.h"

namespace velmora {

// The register's connection and the store lock over it; closes the
// connection when it ends.
struct StoreConnection {
  StoreConnection() = default;
  ~StoreConnection() { sqlite3_close(db); }
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;

  sqlite3* db = nullptr;
  // The store lock: held by each operation, through a Session, from its first
  // statement to its last fetch or commit. Never held together with the
  // configuration lock.
  mutable std::mutex lock;
};

// One operation's hold on the store: takes the store lock for as long as it
// lives and is the only way to the connection, so every statement runs under
// the lock.
class Session {
 public:
  explicit Session(const StoreConnection& connection) : hold_(connection.lock), db_(connection.db) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  sqlite3* db() const { return db_; }

 private:
  std::unique_lock<std::mutex> hold_;
  sqlite3* db_;
};

// One prepared statement on the store's connection, made within a session
// (which must outlive it). Values are bound as `?`
// parameters only. Throws Error with SQLite's own message on failure; a
// statement that fails changes nothing (in autocommit mode SQLite undoes it,
// and a transaction left open by it is rolled back), so the connection is
// ready for the next operation.
class Statement {
 public:
  Statement(const Session& session, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds a JSON value to parameter `index` (from 1): a whole number as an
  // integer, a fraction as a real, text as text, null as null, true/false as
  // 1/0. Objects and arrays cannot be bound: Error.
  Statement& bind(int index, const Json& value);
  // Steps once: true when a row is ready, false when done.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  // Column `i` of the current row as stored: integer, real, text or null.
  Json column(int i) const;
  int column_count() const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs a statement without parameters (BEGIN, COMMIT, ...). On failure, as
// for Statement, an open transaction is rolled back and Error thrown.
void exec(const Session& session, const char* sql);

// One transaction of a session: rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(const Session& s) : s_(s) { exec(s_, "BEGIN IMMEDIATE"); }
  ~Transaction() {
    if (!sqlite3_get_autocommit(s_.db())) sqlite3_exec(s_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit() { exec(s_, "COMMIT"); }

 private:
  const Session& s_;
};

// The statement that creates the bookings table.
extern const char* const kCreateBookingsTable;

// Inserts `booking` dated `bdate` within `session`.
void insert_booking(const Session& session, const Json& bdate, const Booking& booking);

}  // namespace velmora
