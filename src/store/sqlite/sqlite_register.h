#pragma once
// The register in the desk's own SQLite file: one connection to DB_PATH
// shared by every bridge call, serialised by the store lock. Its statements
// are made through store/sqlite/session.h.
#include <memory>
#include <optional>
#include <string>

#include "common/json.h"
#include "store/register.h"

namespace velmora {

struct StoreConnection;
class Session;

class SqliteRegister : public Register {
 public:
  // Opens (creating when missing) the database at `db_path`, creates the
  // bookings table when missing and commits. Throws StartupError naming the
  // file and SQLite's message when that fails.
  explicit SqliteRegister(const std::string& db_path);
  ~SqliteRegister() override;
  SqliteRegister(const SqliteRegister&) = delete;
  SqliteRegister& operator=(const SqliteRegister&) = delete;

  const std::string& path() const { return path_; }
  // Why a booking could not be saved in the file now (read-only file or
  // folder, no room for its journal), found by starting a write and taking
  // it back; nothing when it can be written.
  std::optional<std::string> write_problem() const;
  // Whether the bookings table was of the program's own make when the store
  // opened (see is_own_booking_table).
  bool has_booking_table() const { return own_table_; }
  // The connection, for a Session (store/sqlite/session.h).
  const StoreConnection& connection() const { return *connection_; }

  // The number after the largest stored PHID (1 for an empty table).
  std::int64_t generate_phid() override;
  Json get_phid_info(const Json& phid) override;
  void save_booking(const Clock& clock, const Booking& booking) override;
  void save_placeholder(const Placeholder& placeholder) override;
  Json mobile_history(const Json& mobile) override;
  void get_history(const Json& start_date, const Json& end_date, const Json& doctor_name, HistoryRows& rows) override;
  void update_patient_details(const Clock& clock, const PatientDetails& details) override;
  Json find_patients(const Json& text) override;
  // The ledger's tables (ledger.cpp).
  Json book_visit(const Clock& clock, const Visit& visit) override;
  Json day_bookings(const Json& date) override;
  Json doctors() override;
  Json save_doctor(const Json& doctor) override;
  bool correct_booking(const Clock& clock, const Json& data) override;

 private:
  bool own_table_ = false;
  // Whether the ledger's tables are there: made by the first ledger
  // operation, so a register that never keeps one holds bookings alone.
  // Read and set under the store lock.
  bool ledger_ready_ = false;
  void ensure_ledger(const Session& session);
  std::unique_ptr<StoreConnection> connection_;
  std::string path_;
};

}  // namespace velmora
