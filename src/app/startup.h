#pragma once
// The Qt-free steps of start-up, in their order.
#include <memory>
#include <ostream>

#include "app/storage.h"
#include "common/clock.h"
#include "config/hospital_config.h"
#include "store/booking_store.h"

namespace velmora {

struct CoreState {
  StoragePaths paths;
  HospitalConfig config;
  std::unique_ptr<BookingStore> store;
};

// Steps 1 to 6: storage folder and paths, the configuration, the store.
// Throws StartupError naming what failed.
// A configuration file that could not be used (moved aside, or left as it is
// because it cannot be read) is not a failure of start-up: it is said once,
// as one line "velmora: ..." on `notices`, and as the note of the topic
// "configuration" in the desk's status file ({"time", "problem", "kept_as":
// the moved file's path or null}), since a Windows desk shows no console.
// When the file is fine, an earlier start's note is replaced by {"time",
// "ok": true}; with no earlier note the status file is not touched. `clock`
// names a moved file and dates the note.
void start_core(CoreState& state, const Clock& clock, std::ostream& notices);
// The same with the system clock and standard error.
void start_core(CoreState& state);

}  // namespace velmora
