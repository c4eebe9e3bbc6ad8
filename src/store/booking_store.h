#pragma once
// The booking store: one SQLite connection to DB_PATH shared by every bridge
// call, serialised by the store lock.
#include <sqlite3.h>

#include <mutex>
#include <optional>
#include <string>

#include "common/json.h"
#include "store/register.h"

namespace velmora {

class Session;

class BookingStore : public Register {
 public:
  // Opens (creating when missing) the database at `db_path`, creates the
  // bookings table when missing and commits. Throws StartupError naming the
  // file and SQLite's message when that fails.
  explicit BookingStore(const std::string& db_path);
  ~BookingStore() override;
  BookingStore(const BookingStore&) = delete;
  BookingStore& operator=(const BookingStore&) = delete;

  const std::string& path() const { return path_; }
  // Why a booking could not be saved in the file now (read-only file or
  // folder, no room for its journal), found by starting a write and taking
  // it back; nothing when it can be written.
  std::optional<std::string> write_problem() const;
  // Whether the bookings table was of the program's own make when the store
  // opened (see is_own_booking_table).
  bool has_booking_table() const { return own_table_; }

  // The register's operations on this file: those of store/operations.h
  // (sqlite_register.cpp).
  std::int64_t generate_phid() override;
  Json get_phid_info(const Json& phid) override;
  void save_booking(const Clock& clock, const Json& phid, const Json& P_name, const Json& fathername,
                    const Json& P_age, const Json& gender, const Json& P_mobile, const Json& P_address,
                    const Json& conslt_fee, const Json& p_type, const Json& drname) override;
  void savedumybooking(const Json& phid, const Json& name, const Json& age, const Json& gen) override;
  Json mobile_history(const Json& mobile) override;
  void get_history(const Json& start_date, const Json& end_date, const Json& doctor_name, HistoryRows& rows) override;
  void update_patient_details(const Clock& clock, const Json& data) override;
  Json find_patients(const Json& text) override;
  // The ledger's tables (sqlite_ledger.cpp).
  Json book_visit(const Clock& clock, const Json& visit) override;
  Json day_bookings(const Json& date) override;
  Json doctors() override;
  Json save_doctor(const Json& doctor) override;
  bool correct_booking(const Clock& clock, const Json& data) override;

 private:
  friend class Session;
  bool own_table_ = false;
  // Whether the ledger's tables are there: made by the first ledger
  // operation, so a register that never keeps one holds bookings alone.
  // Read and set under the store lock.
  bool ledger_ready_ = false;
  void ensure_ledger(const Session& session);
  sqlite3* db_ = nullptr;
  // The store lock: held by each operation, through a Session, from its first
  // statement to its last fetch or commit. Never held together with the
  // configuration lock.
  mutable std::mutex lock_;
  std::string path_;
};

// One operation's hold on the store: takes the store lock for as long as it
// lives and is the only way to the connection, so every statement runs under
// the lock.
class Session {
 public:
  explicit Session(const BookingStore& store) : hold_(store.lock_), db_(store.db_) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  sqlite3* db() const { return db_; }

 private:
  std::unique_lock<std::mutex> hold_;
  sqlite3* db_;
};

// The statement that creates the bookings table.
extern const char* const kCreateBookingsTable;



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

}  // namespace velmora
