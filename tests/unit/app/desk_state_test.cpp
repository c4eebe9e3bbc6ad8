// The register's state in the status bar's one line and in desk_status: the
// last backup from the status file, a failed one in words, and a register
// that cannot be written.
#include "app/desk_state.h"

#include <gtest/gtest.h>

#include <string>

#include "app/api.h"
#include "app/desk_status.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

TEST(DeskState, TheLineTellsTheLastBackupAndWhatStopsBookings) {
  testing::TempDir storage;
  FixedClock clock{LocalTime{2026, 12, 21, 15, 0, 0}};
  const DeskState state(storage.path(), "", "", clock);
  const DeskState unwritable(storage.path(), "the register R cannot be written (read-only)", "", clock);
  const DeskState shared("", "", "db.clinic.lan:5432", clock);
  const Json ok = {{"time", "2026-12-21 09:30:15"}, {"ok", true}, {"file", "f.db"}, {"bookings", 1234}, {"message", ""}};
  const Json failed = {{"time", "2026-12-20 09:30:15"}, {"ok", false}, {"file", ""}, {"bookings", nullptr},
                       {"message", "cannot write the backup B: database or disk is full"}};
  const Json old = {{"time", "2026-12-01 08:05:00"}, {"ok", true}, {"bookings", 1234567}};
  struct Case {
    const char* name;
    const DeskState& state;
    Json note;  // null: no status file
    std::string line;
    bool alert;
  };
  const Case kCases[] = {
      {"no backup yet", state, nullptr, "Not backed up yet", false},
      {"backed up today", state, ok, "Backed up today 09:30, 1,234 bookings", false},
      {"failed yesterday", state, failed,
       "Backup failed yesterday 09:30: cannot write the backup B: database or disk is full", true},
      {"an older one", state, old, "Backed up 2026-12-01 08:05, 1,234,567 bookings", false},
      {"bookings cannot be saved", unwritable, ok,
       "Bookings cannot be saved: the register R cannot be written (read-only)  |  Backed up today 09:30, 1,234 "
       "bookings",
       true},
      {"a shared register", shared, nullptr, "Shared register at db.clinic.lan:5432, backed up on its server", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!c.note.is_null()) record_desk_status(storage.path(), "backup", c.note);
    const Json s = c.state.snapshot();
    EXPECT_EQ(s["line"], c.line);
    EXPECT_EQ(s["alert"], c.alert);
    EXPECT_EQ(s["bookings_can_be_saved"], &c.state != &unwritable);
    EXPECT_EQ(s["backup"], &c.state == &shared ? Json(nullptr) : c.note);
  }
}

// This run's note stands before the status file's, which may be what a
// failed backup could not write.
TEST(DeskState, ThisRunsBackupStandsBeforeTheStatusFile) {
  testing::TempDir storage;
  FixedClock clock{LocalTime{2026, 12, 21, 15, 0, 0}};
  Json note = nullptr;
  const DeskState state(storage.path(), "", "", clock, [&] { return note; });
  record_desk_status(storage.path(), "backup", {{"time", "2026-12-21 09:30:15"}, {"ok", true}, {"bookings", 5}});
  EXPECT_EQ(state.snapshot()["line"], "Backed up today 09:30, 5 bookings");
  note = {{"time", "2026-12-21 14:59:00"}, {"ok", false}, {"message", "cannot create the backups folder B"}};
  EXPECT_EQ(state.snapshot()["line"], "Backup failed today 14:59: cannot create the backups folder B");
}

// desk_status answers the same object through the Api, and needs no
// argument.
TEST(DeskState, DeskStatusAnswersTheSnapshot) {
  testing::TempDir storage;
  FixedClock clock{LocalTime{2026, 12, 21, 15, 0, 0}};
  const DeskState state(storage.path(), "", "", clock);
  ApiContext context;
  context.desk = &state;
  EXPECT_EQ(Api(context).call("desk_status", Json::array()),
            (Json{{"line", "Not backed up yet"}, {"alert", false}, {"bookings_can_be_saved", true},
                  {"problem", nullptr}, {"backup", nullptr}}));
}

}  // namespace
}  // namespace velmora
