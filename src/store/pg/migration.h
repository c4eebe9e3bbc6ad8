#pragma once
// Moving desks' own SQLite registers into the shared register, and finding
// the new number of a patient of a desk whose PHIDs were renumbered.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "store/pg/pg_settings.h"

namespace velmora {

struct MoveReport {
  std::string server;        // the shared register, in words
  long long bookings = 0;    // booking records copied
  long long patients = 0;    // distinct PHIDs among them
  bool kept_phids = false;   // the first desk's numbers stay as they are
  std::int64_t first_new = 0, last_new = 0;  // the new numbers, when renumbered
};

// Copies every booking record of the SQLite register at `file` into the
// shared register as desk `desk`, in one transaction: all or nothing. Into a
// shared register that has never stored a booking nor handed out a number
// the PHIDs are kept; otherwise each patient (each
// distinct PHID, in the order first booked) gets a new number above every
// number the register has stored or handed out, and the mapping (desk, old
// PHID, new PHID) is kept in the register_moves table. Records keep their
// order and every other value. Throws Error: a desk moved in before, a file
// that is not a Velmora register, a date that is not text, or the server's
// message (nothing is then copied).
MoveReport move_register_in(const std::string& file, const RegisterSettings& to, const std::string& desk);

// What became of PHID `old_phid` (as the desk stored it) of desk `desk`.
struct MovedPhid {
  bool desk_known = false;
  bool kept = false;                 // the desk kept its numbers
  std::optional<Json> now;           // its number now; none for a PHID the desk did not have
  std::vector<std::string> desks;    // the desks moved in, for a desk not known
};
MovedPhid moved_phid(const RegisterSettings& shared, const std::string& desk, const Json& old_phid);

}  // namespace velmora
