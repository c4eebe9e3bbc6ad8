#pragma once
// The register shared by several desks on a PostgreSQL server. Each desk
// holds one connection, made when first needed and made again after it
// broke, under its own store lock; the server serialises the desks. Every
// operation ends within kOperationTime: a server that is down or silent makes
// it fail with a message naming the server, never hang, and never reach for
// a local file instead.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "store/pg/pg_link.h"
#include "store/pg/pg_settings.h"
#include "store/pg/typed_values.h"
#include "store/register.h"

namespace velmora {

// How long one operation may take, all waits on the server included.
constexpr std::chrono::milliseconds kOperationTime{4500};

class PgRegister : public Register {
 public:
  // Connects on first use, not here: a desk starts while the server is down.
  explicit PgRegister(const RegisterSettings& settings);

  // A number no other desk has been handed, above every whole-number PHID
  // stored (a PHID stored as text or a fraction is passed over). Numbers
  // handed out and never saved are gaps.
  std::int64_t generate_phid() override;
  Json get_phid_info(const Json& phid) override;
  void save_booking(const Clock& clock, const Json& phid, const Json& P_name, const Json& fathername,
                    const Json& P_age, const Json& gender, const Json& P_mobile, const Json& P_address,
                    const Json& conslt_fee, const Json& p_type, const Json& drname) override;
  void savedumybooking(const Json& phid, const Json& name, const Json& age, const Json& gen) override;
  Json mobile_history(const Json& mobile) override;
  Json get_history(const Json& start_date, const Json& end_date, const Json& doctor_name) override;
  void update_patient_details(const Clock& clock, const Json& data) override;
  // Not offered on a shared register yet: throws Error saying so.
  Json find_patients(const Json& text) override;

  // Connects and makes the tables when they are missing; throws LinkLost or
  // Error. The operations do it themselves; the register tool's check uses it.
  void prepare();
  // The number of bookings (for the register tool).
  long long count_bookings();

 private:
  // Runs `sql` once connected and prepared; on a broken link, once more on a
  // new connection while time is left (for statements that may run twice).
  Rows run_again_if_lost(const std::string& sql, const std::vector<Param>& params, Deadline deadline);
  void ready(Deadline deadline);
  // Inserts a booking whose (phid, bdate) and values are `row`; when the
  // link breaks before the answer, looks whether the row is there before
  // answering or inserting again.
  void insert_booking(const std::vector<Json>& row, bool placeholder);

  std::mutex lock_;
  PgLink link_;
  TypedValues typed_;
  bool prepared_ = false;
};

// Makes the shared register's tables and indexes when missing, under a lock
// of the server's, so that desks starting at once do not trip over each
// other. Throws as PgLink::run.
void create_shared_register_tables(PgLink& link, Deadline deadline);

}  // namespace velmora
