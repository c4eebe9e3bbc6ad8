// Moving desks' own registers into the shared register with the register
// tool: the first desk keeps its numbers, a further desk's patients get new
// ones that "moved" answers, every record reads back as it did from the
// file, and nothing is merged twice or half.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/register_tool.h"
#include "app/startup.h"
#include "common/clock.h"
#include "store/desk_ledger.h"
#include "store/pg/pg_register.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;

const LocalTime kDay{2025, 3, 7, 10, 30, 0};

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun tool(const std::string& appdata, const std::vector<std::string>& args) {
  ScopedEnv env{"APPDATA", appdata};
  std::ostringstream out, err;
  FixedClock clock{kDay};
  const int status = cli::run_register_tool(args, out, err, clock);
  return {status, out.str(), err.str()};
}

// A desk's own register in appdata/Velmora with `phids` booked on two days
// (each also with a placeholder for the first one).
void fill_desk(const std::string& appdata, const std::vector<Json>& phids, const std::string& doctor) {
  std::filesystem::create_directories(appdata + "/Velmora");
  SqliteRegister file(appdata + "/Velmora/Hospital_data_DB.db");
  FixedClock clock{kDay};
  file.save_placeholder({phids[0], "Meena", "30", "Female"});
  for (int day = 6; day <= 7; ++day) {
    clock.set(LocalTime{2025, 3, day, 9, 0, 0});
    for (const Json& p : phids)
      file.save_booking(clock, {p, "Patient " + p.dump() + " of " + doctor, "Ravi", 34.5, "F", 9000000000LL + day,
                                "12 Lake Road", day == 6 ? Json("free") : Json(300), "New", doctor});
  }
}

Json lookup(Register& r, const Json& phid) { return r.get_phid_info(phid); }

// A lookup's answer with every PHID in it replaced by `phid`.
Json renumbered(Json info, const Json& phid) {
  for (auto& visit : info["history"]) visit["phid"] = phid;
  return info;
}

TEST(SharedRegisterMigration, TwoDesksMovedIn) {
  PgServer& server = shared_pg_server();
  const std::string db = server.create_database();
  TempDir front, back, settings_dir;
  const std::string settings = settings_dir / "Register.json";
  write_file(settings, server.settings(db).dump());
  fill_desk(front.path(), {1, 2, 3}, "Dr. Mehta");
  fill_desk(back.path(), {1, 2, "PH-7"}, "Dr. Iyer");

  ToolRun first = tool(front.path(), {"migrate", "--to", settings, "--desk", "Front"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_THAT(first.out, HasSubstr("Copied 7 bookings of 3 patients"));
  EXPECT_THAT(first.out, HasSubstr("every PHID is kept"));
  // The desk now starts on the shared register.
  EXPECT_EQ(read_file(front / "Velmora/Register.json"), read_file(settings));

  ToolRun second = tool(back.path(), {"migrate", "--to", settings, "--desk", "Back"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_THAT(second.out, HasSubstr("Copied 7 bookings of 3 patients"));
  EXPECT_THAT(second.out, HasSubstr("new PHID: 4 to 6"));

  PgRegister shared(parse_register_settings(server.settings(db)));
  SqliteRegister front_file(front / "Velmora/Hospital_data_DB.db");
  SqliteRegister back_file(back / "Velmora/Hospital_data_DB.db");
  for (const Json& p : {Json(1), Json(2), Json(3)}) EXPECT_EQ(lookup(shared, p).dump(), lookup(front_file, p).dump());
  const std::pair<Json, Json> moves[] = {{1, 4}, {2, 5}, {"PH-7", 6}};
  for (const auto& [old, now] : moves) {
    SCOPED_TRACE(old.dump());
    EXPECT_EQ(lookup(shared, now).dump(), renumbered(lookup(back_file, old), now).dump());
    const std::string old_text = old.is_string() ? old.get<std::string>() : old.dump();
    ToolRun answer = tool(front.path(), {"moved", old_text, "--desk", "Back"});
    EXPECT_EQ(answer.status, 0) << answer.err;
    EXPECT_EQ(answer.out, "PHID " + old_text + " of desk \"Back\" is now " + now.dump() + "\n");
  }
  // The fee history holds both desks' records, each as it was saved.
  EXPECT_EQ(get_history(shared, "2025-03-06", "2025-03-07", "Dr. Iyer").dump(),
            [&] {
              Json rows = get_history(back_file, "2025-03-06", "2025-03-07", "all");
              for (auto& r : rows) r["phid"] = r["phid"] == "PH-7" ? Json(6) : Json(r["phid"].get<int>() + 3);
              return rows;
            }()
                .dump());
  EXPECT_EQ(shared.generate_phid(), 7);

  struct Refusal {
    std::vector<std::string> args;
    const char* message;
  };
  const Refusal refusals[] = {
      {{"moved", "9", "--desk", "Back"}, "desk \"Back\" had no patient with PHID 9"},
      {{"moved", "1", "--desk", "Side"}, "no desk \"Side\" was moved into the shared register at 127.0.0.1:"},
      {{"moved", "9", "--desk", "Front"}, "desk \"Front\" kept its PHIDs, and none of its patients had PHID 9"},
      {{"backup"}, "back it up on the server with pg_dump"},
      {{"restore", settings}, "back it up on the server with pg_dump"},
      {{"export", "--csv", settings_dir / "out.csv"}, "back it up on the server with pg_dump"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.args[0]);
    ToolRun run = tool(front.path(), r.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(r.message));
  }
  ToolRun kept = tool(back.path(), {"moved", "3", "--desk", "Front"});
  EXPECT_EQ(kept.out, "PHID 3 of desk \"Front\" is still 3\n") << kept.err;
  ToolRun listed = tool(front.path(), {"moved", "1", "--desk", "Side"});
  EXPECT_THAT(listed.err, HasSubstr("(moved in: \"Back\", \"Front\")"));

  // Once only: a desk moved in again copies nothing.
  ToolRun again = tool(back.path(), {"migrate", "--to", settings, "--desk", "Back"});
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, HasSubstr("was moved into the shared register at"));
  EXPECT_EQ(shared.count_bookings(), 14);

  ToolRun checked = tool(front.path(), {"check"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_THAT(checked.out, HasSubstr("answers: its tables are ready and it holds 14 bookings"));
}

TEST(SharedRegisterMigration, AFileThatCannotBeMovedCopiesNothing) {
  PgServer& server = shared_pg_server();
  const std::string db = server.create_database();
  TempDir desk, settings_dir;
  const std::string settings = settings_dir / "Register.json";
  write_file(settings, server.settings(db).dump());
  fill_desk(desk.path(), {1, 2}, "Dr. Mehta");
  {
    // A date that is not text (written by hand, never by the desk) has no
    // place in the shared register's date column.
    SqliteRegister file(desk / "Velmora/Hospital_data_DB.db");
    Session session(file.connection());
    exec(session, "UPDATE bookings SET bdate = 20250307 WHERE uhid = 4");
  }
  ToolRun run = tool(desk.path(), {"migrate", "--to", settings, "--desk", "Front"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("has a date that is not text (20250307): nothing was copied"));
  PgRegister shared(parse_register_settings(server.settings(db)));
  EXPECT_EQ(shared.count_bookings(), 0);
  EXPECT_FALSE(std::filesystem::exists(desk / "Velmora/Register.json"));

  // The tool as it is given: a settings file that names no server.
  write_file(settings, R"({"engine": "sqlite"})");
  run = tool(desk.path(), {"migrate", "--to", settings, "--desk", "Front"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("does not name a shared register"));
  run = tool(desk.path(), {"migrate", "--into", settings, "--desk", "Front"});
  EXPECT_EQ(run.status, 2);
}

// A number handed out is taken even with no booking saved under it: a desk
// moved in after that gets new numbers above it, as every later desk does.
TEST(SharedRegisterMigration, NumberHandedOutBeforeTheFirstMove) {
  PgServer& server = shared_pg_server();
  const std::string db = server.create_database();
  TempDir front, settings_dir;
  const std::string settings = settings_dir / "Register.json";
  write_file(settings, server.settings(db).dump());
  fill_desk(front.path(), {1, 2, 3}, "Dr. Mehta");
  PgRegister early(parse_register_settings(server.settings(db)));
  ASSERT_EQ(early.generate_phid(), 1);

  ToolRun run = tool(front.path(), {"migrate", "--to", settings, "--desk", "Front"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("new PHID: 2 to 4"));
  FixedClock clock{kDay};
  early.save_booking(clock, {1, "Early Patient", "", 40, "M", "1", "", 100, "New", "Dr. Iyer"});
  const Json one = early.get_phid_info(1);
  EXPECT_EQ(one["name"], "Early Patient");
  EXPECT_EQ(one["history"].size(), 1u);
  EXPECT_EQ(early.generate_phid(), 5);
}

// The first desk moved into a register that has handed out nothing keeps its
// numbers, and a desk asking for one afterwards gets one above them.
TEST(SharedRegisterMigration, KeptNumbersAreTaken) {
  PgServer& server = shared_pg_server();
  const std::string db = server.create_database();
  TempDir front, settings_dir;
  const std::string settings = settings_dir / "Register.json";
  write_file(settings, server.settings(db).dump());
  fill_desk(front.path(), {5, 2, "PH-9"}, "Dr. Mehta");
  ToolRun run = tool(front.path(), {"migrate", "--to", settings, "--desk", "Front"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("every PHID is kept"));
  EXPECT_EQ(server.sql(db, "SELECT last_handed FROM booking_phids"), "5\n");
  PgRegister shared(parse_register_settings(server.settings(db)));
  EXPECT_EQ(shared.generate_phid(), 6);
}

// A desk's ledger moves in with its bookings: payments and corrections
// re-keyed to the bookings' new uhids (and PHIDs), its doctors added to the
// list unless listed already under that name or its file form.
TEST(SharedRegisterMigration, TheLedgerMovesInWithItsBookings) {
  PgServer& server = shared_pg_server();
  const std::string db = server.create_database();
  TempDir front, back, settings_dir;
  const std::string settings = settings_dir / "Register.json";
  write_file(settings, server.settings(db).dump());
  auto visit = [](const Json& phid, const char* drname, const Json& fee, const char* mode) {
    return Json{{"phid", phid},      {"P_name", "Patient " + phid.dump()}, {"fathername", "Ravi"}, {"P_age", 30},
                {"gender", "F"},     {"P_mobile", "9000000000"},           {"P_address", ""},     {"conslt_fee", fee},
                {"p_type", "New"},   {"drname", drname},                   {"pay_mode", mode}};
  };
  // Front: bookings and ledger; Back: a booking saved without a mode
  // first (so its uhids and PHIDs change), then a ledger whose doctors
  // overlap the front desk's.
  fill_desk(front.path(), {1, 2}, "Dr. Mehta");
  {
    SqliteRegister file(front / "Velmora/Hospital_data_DB.db");
    FixedClock clock{LocalTime{2025, 3, 7, 11, 0, 0}};
    file.save_doctor(Json{{"name", "Dr. Rao"}, {"degree", "MD"}, {"usual_fee", 500}});
    file.book_visit(clock, visit_of(visit(3, "Dr. Rao", 500, "Online")));
    file.correct_booking(clock, Json{{"phid", 3}, {"conslt_fee", "450"}, {"pay_mode", "Cash"}});
  }
  fill_desk(back.path(), {"PH-7"}, "Dr. Iyer");
  {
    SqliteRegister file(back / "Velmora/Hospital_data_DB.db");
    FixedClock clock{LocalTime{2025, 3, 7, 12, 30, 0}};
    file.save_doctor(Json{{"name", "Dr Rao"}, {"degree", "MBBS"}});
    file.save_doctor(Json{{"name", "Dr. Iyer"}, {"degree", "DNB"}, {"active", false}});
    file.book_visit(clock, visit_of(visit(8, "Dr. Iyer", 250, "Card")));
    file.correct_booking(clock, Json{{"phid", 8}, {"drname", "Dr. Mehta"}});
  }
  for (const auto& [dir, name] : {std::pair{&front, "Front"}, std::pair{&back, "Back"}}) {
    ToolRun run = tool(dir->path(), {"migrate", "--to", settings, "--desk", name});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  PgRegister shared(parse_register_settings(server.settings(db)));
  SqliteRegister front_file(front / "Velmora/Hospital_data_DB.db");
  SqliteRegister back_file(back / "Velmora/Hospital_data_DB.db");
  // The shared day is the front desk's day, then the back desk's with its
  // new uhids (after the front desk's 7 bookings) and new PHIDs.
  Json expected = front_file.day_bookings("2025-03-07");
  const long long front_count = static_cast<long long>(
      front_file.day_bookings("").size() + front_file.day_bookings("2025-03-06").size() + expected.size());
  const std::map<Json, Json> new_phid = {{"PH-7", 4}, {8, 5}};
  for (Json row : back_file.day_bookings("2025-03-07")) {
    row["uhid"] = row["uhid"].get<long long>() + front_count;
    row["phid"] = new_phid.at(row["phid"]);
    expected.push_back(row);
  }
  EXPECT_EQ(shared.day_bookings("2025-03-07").dump(), expected.dump());
  // Front's "Dr. Rao" stays and Back's "Dr Rao" is not added; a doctor of
  // Back's that Front lacked is listed as Back kept it.
  Json doctors = Json::array();
  for (const Json& d : shared.doctors()) doctors.push_back(d["name"].get<std::string>() + " " + d["degree"].get<std::string>() +
                                                           (d["active"] == true ? "" : " (inactive)"));
  EXPECT_EQ(doctors, Json::array({"Dr. Iyer DNB (inactive)", "Dr. Mehta ", "Dr. Rao MD"}));
  // The moved bookings are found by name as the desks' own files find them.
  EXPECT_EQ(shared.find_patients("patient 8").dump(),
            [&] {
              Json found = back_file.find_patients("patient 8");
              for (auto& p : found) p["phid"] = 5;
              return found;
            }()
                .dump());
}

// The tool reads the desk's settings as the program does: a file nested far
// too deep is refused with a message.
TEST(SharedRegisterMigration, ToolRefusesADeepSettingsFile) {
  TempDir desk;
  std::filesystem::create_directories(desk / "Velmora");
  write_file(desk / "Velmora/Register.json", std::string(80000, '[') + std::string(80000, ']'));
  ToolRun run = tool(desk.path(), {"check"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("are not valid JSON: the JSON text nests deeper than 64 levels"));
}

}  // namespace
}  // namespace velmora::testing
