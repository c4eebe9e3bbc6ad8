#pragma once
// The register shared by several desks on a PostgreSQL server. Each desk
// keeps a few connections (kConnections), each made when first needed and
// made again after it broke; calls made at once run on connections of their
// own, so one that waits on the server holds up no other, and the server
// serialises what must be. A server that is down or a link that goes silent
// makes an operation fail with a message naming the server, never hang, and
// never reach for a local file instead: connecting, and waiting for a free
// connection, take at most kOperationTime from the call's arrival; a
// statement is then awaited while a probe on a second connection finds the
// server running it (pg_link.h), up to kLongestStatement.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "store/pg/pg_link.h"
#include "store/pg/pg_settings.h"
#include "store/pg/typed_values.h"
#include "store/register.h"

namespace velmora {

// How long after its arrival an operation may wait for a free connection
// and for a connection to be made and a statement sent.
constexpr std::chrono::milliseconds kOperationTime{4500};
// Connections a desk keeps to the server.
constexpr int kConnections = 4;

class PgRegister : public Register {
 public:
  // Connects on first use, not here: a desk starts while the server is down.
  explicit PgRegister(const RegisterSettings& settings);
  ~PgRegister() override;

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
  void get_history(const Json& start_date, const Json& end_date, const Json& doctor_name, HistoryRows& rows) override;
  void update_patient_details(const Clock& clock, const Json& data) override;
  // Name search (pg_name_search.cpp): the same keys and answers as the
  // desk's own file, indexed with pg_trgm where the server has it.
  Json find_patients(const Json& text) override;
  // The desk's ledger (pg_ledger.cpp).
  Json book_visit(const Clock& clock, const Json& visit) override;
  Json day_bookings(const Json& date) override;
  Json doctors() override;
  Json save_doctor(const Json& doctor) override;
  bool correct_booking(const Clock& clock, const Json& data) override;

  // Connects and makes the tables when they are missing; throws LinkLost or
  // Error. The operations do it themselves; the register tool's check uses it.
  void prepare();
  // The number of bookings (for the register tool).
  long long count_bookings();
  // What a superuser must run so that name search is indexed; nothing when
  // it is (for the register tool's check). Throws as prepare.
  std::optional<std::string> name_search_advice();

 private:
  struct Slot;
  // One call's hold on a connection of its own, given back when it ends.
  class Lease {
   public:
    Lease(PgRegister& r, Slot& slot) : r_(r), slot_(slot) {}
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Slot& operator*() const { return slot_; }
    Slot* operator->() const { return &slot_; }

   private:
    PgRegister& r_;
    Slot& slot_;
  };
  // A free connection, waiting for one until `deadline` (LinkLost then).
  Lease take(Deadline deadline);

  // Runs `sql` once connected and prepared; on a broken link, once more on a
  // new connection while time is left (for statements that may run twice).
  Rows run_again_if_lost(const std::string& sql, const std::vector<Param>& params, Deadline deadline);
  void ready(Slot& slot, Deadline deadline);
  // Inserts a booking whose (phid, bdate) and values are `row`; when the
  // link breaks before the answer, looks whether the row is there before
  // answering or inserting again.
  void insert_booking(const std::vector<Json>& row, bool placeholder, Deadline deadline);
  // Ends the session `pid` (one of this desk's that lost its link with a
  // statement sent) and waits until the server has let it go, so that what
  // it did is there to see, or undone.
  void end_old_session(Slot& slot, int pid, Deadline deadline);

  // Runs `body` on a free connection, connected and prepared, with the
  // probe for its statements' answers.
  void with_link(const std::function<void(PgLink&, Probe*)>& body, Deadline deadline);
  // Runs `body` in one transaction on a connection of its own and commits
  // it; rolled back when `body` throws. A link lost once the commit was
  // sent throws LinkLost saying that whether `what` was done is unsure.
  void in_transaction(const std::function<void(PgLink&, Deadline)>& body, const char* what);
  // The ledger's tables, made by the first ledger call of this desk.
  void ensure_ledger(PgLink& link, Deadline deadline);
  // The name keys of bookings written by other programs, and the trigram
  // index when the server lets this desk make it; once per desk.
  void prepare_name_search(Deadline deadline);

  std::string server_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::mutex pool_;
  std::condition_variable freed_;
  std::mutex tables_;
  std::atomic<bool> prepared_{false};
  std::atomic<bool> ledger_ready_{false};
  std::mutex name_search_;
  bool name_search_ready_ = false;
  std::optional<std::string> name_search_advice_;
  TypedValues typed_;
};

// Makes the shared register's tables and indexes when missing, under a lock
// of the server's, so that desks starting at once do not trip over each
// other. Throws as PgLink::run.
void create_shared_register_tables(PgLink& link, Deadline deadline);

}  // namespace velmora
