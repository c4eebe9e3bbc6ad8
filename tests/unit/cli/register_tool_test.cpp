// velmora-register: each command's main path and its failures, the restore's
// round trip, and the CSV export's quoting (a backup on a full disk:
// register_tool_full_disk_posix_test.cpp).
#include "cli/register_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/desk_status.h"
#include "app/instance_lock.h"
#include "register_tool_fixture.h"
#include "store/backup.h"
#include "store/desk_ledger.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/database_probe.h"
#include "support/lock_holder.h"
#include "support/registers.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::native_join;
using testing::damage_register;
using testing::files_in;
using testing::fill_register;
using testing::query;
using testing::read_file;
using testing::run_sql;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// The fixed order lets two results be compared as whole values, and SELECT * brings any column
// that differs into the comparison.
constexpr const char* kAllRows = "SELECT * FROM bookings ORDER BY uhid";

TEST_F(RegisterTool, HelpForTheToolAndEachCommand) {
  // Each case pairs the arguments with the words the output must begin with. For a single command
  // these end in a line break, so extra words on the usage line fail the test.
  const std::vector<std::pair<std::vector<std::string>, std::string>> kCases = {
      {{"--help"}, "Usage: velmora-register <command> [arguments]"},
      {{"list", "--help"}, "Usage: velmora-register list\n"},
      {{"backup", "--help"}, "Usage: velmora-register backup\n"},
      {{"verify", "--help"}, "Usage: velmora-register verify FILE\n"},
      {{"restore", "--help"}, "Usage: velmora-register restore FILE\n"},
      {{"export", "--help"}, "Usage: velmora-register export --csv FILE [--force]\n"},
  };
  for (const auto& [args, usage] : kCases) {
    SCOPED_TRACE(args[0]);
    const Outcome o = tool(args);
    EXPECT_EQ(o.status, 0);
    // rfind with position 0 looks at the very start and nowhere else, so this asks whether the
    // output begins with the usage.
    EXPECT_EQ(o.out.rfind(usage, 0), 0u) << o.out;
    EXPECT_EQ(o.err, "");
  }
  // The overview names every command.
  const std::string overview = tool({"--help"}).out;
  // The two blanks before and the one after tie the match to an indented entry of the command
  // table. The word "backup" inside a running sentence at a single blank's distance would not
  // count.
  for (const char* command : {"list", "backup", "verify FILE", "restore FILE", "export --csv FILE"})
    EXPECT_NE(overview.find(std::string("  ") + command + " "), std::string::npos) << command;
}

TEST_F(RegisterTool, ACommandGivenWronglyIsRefused) {
  // Misuse of the command line is expected with status 2. The tests below in which a well-formed
  // command cannot do its work expect 1, so a script can tell the two apart.
  const std::vector<std::pair<std::vector<std::string>, std::string>> kCases = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"verify"}, "verify: missing argument: verify FILE"},
      {{"restore"}, "restore: missing argument: restore FILE"},
      {{"export"}, "export: missing argument: export --csv FILE"},
      {{"export", "--csv"}, "export: missing argument"},
      {{"export", "--xlsx", "out.xlsx"}, "export --csv FILE"},
      {{"list", "everything"}, "list: unexpected argument \"everything\""},
  };
  for (const auto& [args, words] : kCases) {
    // The first case has no arguments at all, and args[0] on an empty vector is undefined.
    SCOPED_TRACE(args.empty() ? "(nothing)" : args[0]);
    const Outcome o = tool(args);
    expect_failure(o, 2, words);
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(RegisterTool, VerifyCountsASoundRegisterAndNamesWhatIsWrongWithOthers) {
  book({1, 2, 3});
  const Outcome good = tool({"verify", register_path});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, register_path + ": a sound Velmora register with 3 bookings\n");

  const std::string text = appdata / "bookings.csv", other = appdata / "other.db", damaged = appdata / "damaged.db";
  write_file(text, "phid,name\n");
  // This file is a valid SQLite database without a bookings table, so it gets past the check that
  // stops the CSV text and must be refused for its contents.
  run_sql(other, "CREATE TABLE patients (phid INTEGER)");
  {
    // The inner block ends the store's life before damage_register changes the file, so no open
    // connection of this test is working on it at that moment.
    SqliteRegister store(damaged);
    fill_register(store, 3000);
  }
  damage_register(damaged, 1500);
  const std::vector<std::pair<std::string, std::string>> kCases = {
      {appdata / "missing.db", "there is no file " + appdata / "missing.db"},
      {text, text + " is not an SQLite database"},
      {other, other + " is not a Velmora register: it has no bookings table"},
      {damaged, damaged + " is damaged"},
  };
  for (const auto& [file, words] : kCases) {
    SCOPED_TRACE(file);
    const Outcome o = tool({"verify", file});
    expect_failure(o, 1, words);
    EXPECT_EQ(o.out, "");
  }
}

// A register whose bookings table is of another make is one the desk books
// on and backs up: the tool verifies, restores and exports it too, and says
// how the table differs.
TEST_F(RegisterTool, ARegisterOfAnotherMakeIsVerifiedRestoredAndExported) {
  // The cases edit the program's own CREATE statement rather than a copy of it, so they follow the
  // schema when it changes. Each takes out one piece and expects verify to name that piece.
  const std::string table = kCreateBookingsTable;
  struct Case {
    std::string drop;        // what the table lacks of the program's
    std::string difference;  // how verify names it
  };
  const Case kCases[] = {
      {",\n    UNIQUE(phid, bdate)", "it lacks UNIQUE(phid, bdate)"},
      {"p_name TEXT NOT NULL", "its column 4, p_name, lacks NOT NULL"},
      {" DEFAULT 0", "its column 12, conslt_fee, has no default where the program's is 0"},
      {"INTEGER PRIMARY KEY AUTOINCREMENT", "its column 1, uhid, is declared without a type where the program's is "
                                            "INTEGER"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.difference);
    // googletest runs SetUp once per test, not once per case. The register lies in the storage
    // folder, so it goes with the folder, and calling SetUp by hand starts the next case afresh.
    // Otherwise CREATE TABLE would meet the table of the case before.
    fs::remove_all(storage);
    SetUp();
    std::string sql = table;
    // Three cases lose their text outright, but the p_name column must stay and lose just its
    // constraint: "p_name TEXT NOT NULL" becomes "p_name TEXT".
    const std::string replacement = c.drop == "p_name TEXT NOT NULL" ? "p_name TEXT" : "";
    // If the schema no longer contains the text, find returns npos and replace throws
    // std::out_of_range. The test then fails instead of running on an unaltered table.
    sql.replace(sql.find(c.drop), c.drop.size(), replacement);
    // The altered table has to exist before the first booking, so that book works on this table
    // and not on one of the program's make.
    run_sql(register_path, sql.c_str());
    book({1, 2});
    const Outcome backed_up = tool({"backup"});
    ASSERT_EQ(backed_up.status, 0) << backed_up.err;
    const std::string copy = native_join(folder, "Hospital_data_DB 2026-12-20 093015.db");
    const Outcome verified = tool({"verify", copy});
    EXPECT_EQ(verified.status, 0) << verified.err;
    // A difference of make is a remark, not a failure: the status stays 0, the count comes first
    // as for any sound register, and the difference follows in brackets.
    EXPECT_EQ(verified.out, copy + ": a sound Velmora register with 2 bookings\n(Not of the program's make, though "
                                   "the desk works on it: its bookings table is not of the program's make: " +
                                   c.difference + ".)\n");
    // A third booking after the backup makes the restore visible: the count must fall from 3 back
    // to 2.
    book({3});
    const Outcome restored = tool({"restore", copy});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(query(register_path, "SELECT COUNT(*) FROM bookings"), Json::parse("[[2]]"));
    const Outcome exported = tool({"export", "--csv", appdata / "out.csv"});
    EXPECT_EQ(exported.out, "Wrote 2 bookings to " + appdata / "out.csv" + "\n") << exported.err;
    // The next case exports to the same name, and without --force an existing file is refused.
    fs::remove(appdata / "out.csv");
  }
}

TEST_F(RegisterTool, BackupThenListShowsTheCopyAndTheDesksNotes) {
  book({1, 2});
  const Outcome backed_up = tool({"backup"});
  ASSERT_EQ(backed_up.status, 0) << backed_up.err;
  // The name carries the clock's time without colons, which Windows does not allow in file names:
  // 09:30:15 becomes 093015.
  const std::string copy = native_join(folder, "Hospital_data_DB 2026-12-20 093015.db");
  EXPECT_EQ(backed_up.out, "Backed up 2 bookings to " + copy + "\nand the configuration to " +
                               native_join(folder, "Hospital_config 2026-12-20 093015.json") + "\n");
  // The copy is compared row by row with the register, since the message's count alone would not
  // show a wrong value.
  EXPECT_EQ(query(copy, kAllRows), query(register_path, kAllRows));

  // These notes are put into the status file directly, so that list can be tested on a failed
  // backup although the backup above succeeded. The empty file name and the null count are there
  // to be left out of the listing.
  record_desk_status(storage, "backup",
                     Json::parse(R"({"time": "2026-12-20 09:30:15", "ok": false, "file": "", "bookings": null,
                                     "message": "cannot create the backups folder"})"));
  record_desk_status(storage, "configuration",
                     Json::parse(R"({"time": "2026-12-19 08:00:00", "message": "set aside as Hospital_config.bad"})"));
  const Outcome listed = tool({"list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // The whole text is compared. In the notes, false reads as "no", and fields that are empty or
  // null have no line. The 44.0 KB is the real size of the copy, so a change to the register's
  // tables or indexes can change this expectation.
  EXPECT_EQ(listed.out, "Backups in " + folder +
                            ":\n"
                            "  2026-12-20 09:30:15     44.0 KB  2 bookings  Hospital_data_DB 2026-12-20 093015.db\n"
                            "\n"
                            "The desk's last notes (" +
                            native_join(folder, "status.json") + "):\n"
                            "  backup\n"
                            "    time: 2026-12-20 09:30:15\n"
                            "    ok: no\n"
                            "    message: cannot create the backups folder\n"
                            "  configuration\n"
                            "    time: 2026-12-19 08:00:00\n"
                            "    message: set aside as Hospital_config.bad\n");
}

TEST_F(RegisterTool, BackupAndExportWithoutARegisterSaySo) {
  // The element type is spelled out because nested braces alone give the compiler no type for the
  // list the loop runs over.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"backup"}, std::vector<std::string>{"export", "--csv", appdata / "out.csv"}}) {
    SCOPED_TRACE(args[0]);
    expect_failure(tool(args), 1, "there is no register at " + register_path);
  }
}

// Book, back up, book more, restore: the register holds exactly the rows of
// the backup again, and what it held before is kept.
TEST_F(RegisterTool, RestoreGivesBackExactlyTheBackedUpRows) {
  book({1, 2});
  ASSERT_EQ(tool({"backup"}).status, 0);
  const std::string copy = native_join(folder, "Hospital_data_DB 2026-12-20 093015.db");
  // Taken before the next bookings, this is the state the restore must return to. before_restore,
  // taken after them, is the state the kept file must hold.
  const Json backed_up = query(register_path, kAllRows);
  book({3, 4, 5});
  const Json before_restore = query(register_path, kAllRows);

  // Moving the clock gives the kept register a time of its own, 170000, apart from the backup's
  // 093015.
  clock.set(LocalTime{2026, 12, 20, 17, 0, 0});
  const Outcome o = tool({"restore", copy});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string kept = native_join(folder, "Hospital_data_DB before restore 2026-12-20 170000.db");
  EXPECT_EQ(o.out, "Restored 2 bookings from " + copy + " into " + register_path +
                       "\nThe register as it was is kept in " + kept + "\n");
  EXPECT_EQ(query(register_path, kAllRows), backed_up);
  EXPECT_EQ(query(kept, kAllRows), before_restore);
  // SQLite answers with the single row "ok" when it finds no fault in the file's structure.
  EXPECT_EQ(query(register_path, "PRAGMA integrity_check"), Json::parse(R"([["ok"]])"));
  // The desk opens the restored register and books on from the backup's
  // numbers.
  book({6});
  // uhid is an AUTOINCREMENT key, whose highest number SQLite stores inside the database file, so
  // it goes back with the restore. The register had reached uhid 5, but the restored one stands at
  // 2, and the booking of phid 6 becomes uhid 3.
  EXPECT_EQ(query(register_path, "SELECT uhid, phid FROM bookings ORDER BY uhid DESC LIMIT 1"),
            Json::parse("[[3, 6]]"));
}

// Each restore keeps the register it replaces under a name of its own, also
// two within one second, and list shows both.
TEST_F(RegisterTool, TwoRestoresInOneSecondKeepBothRegisters) {
  book({1, 2});
  ASSERT_EQ(tool({"backup"}).status, 0);
  const std::string copy = native_join(folder, "Hospital_data_DB 2026-12-20 093015.db");
  book({3, 4, 5});
  const Json five = query(register_path, kAllRows);
  // The clock is set once and not moved again, so both restores want the same name for the
  // register they keep.
  clock.set(LocalTime{2026, 12, 20, 17, 0, 0});
  ASSERT_EQ(tool({"restore", copy}).status, 0);
  // One booking on top of the two restored ones makes three rows, so the two kept files differ
  // (five rows and three) and a mix-up or an overwrite shows.
  book({6});
  const Json three = query(register_path, kAllRows);
  const Outcome second = tool({"restore", copy});
  ASSERT_EQ(second.status, 0) << second.err;
  const std::string first_kept = native_join(folder, "Hospital_data_DB before restore 2026-12-20 170000.db");
  // The second file of the same second gets " (2)" before its extension, and the first keeps its
  // plain name.
  const std::string second_kept = native_join(folder, "Hospital_data_DB before restore 2026-12-20 170000 (2).db");
  EXPECT_NE(second.out.find("kept in " + second_kept + "\n"), std::string::npos) << second.out;
  EXPECT_EQ(query(first_kept, kAllRows), five);
  EXPECT_EQ(query(second_kept, kAllRows), three);
  const std::string listed = tool({"list"}).out;
  EXPECT_NE(listed.find("3 bookings  Hospital_data_DB before restore 2026-12-20 170000 (2).db"), std::string::npos)
      << listed;
}

TEST_F(RegisterTool, RestoreReplacesADamagedRegisterAndKeepsItAsItWas) {
  book({1, 2});
  ASSERT_EQ(tool({"backup"}).status, 0);
  const std::string copy = native_join(folder, "Hospital_data_DB 2026-12-20 093015.db");
  write_file(register_path, "garbage where the register was");
  // SQLite looks for a rollback journal under the database's name plus "-journal". One left from
  // the old register could be applied to the restored file when it is next opened, so the restore
  // has to remove it.
  write_file(register_path + "-journal", "a journal that must not be played over the restored register");

  clock.set(LocalTime{2026, 12, 20, 17, 0, 0});
  const Outcome o = tool({"restore", copy});
  ASSERT_EQ(o.status, 0) << o.err;
  // The kept file is no database, so its bytes are compared instead of its rows. What is damaged
  // is still kept, unchanged.
  EXPECT_EQ(read_file(native_join(folder, "Hospital_data_DB before restore 2026-12-20 170000.db")),
            "garbage where the register was");
  EXPECT_EQ(query(register_path, kAllRows), query(copy, kAllRows));
  EXPECT_FALSE(fs::exists(register_path + "-journal"));
}

TEST_F(RegisterTool, RestoreRefusesWhatIsNotASoundRegister) {
  book({1, 2});
  const std::string text = appdata / "bookings.csv";
  write_file(text, "phid,name\n");
  const Json rows = query(register_path, kAllRows);
  // The three are a file that is no database, a file that does not exist, and the register itself,
  // which is sound but is also the target of the restore.
  for (const std::string& file : {text, appdata / "missing.db", register_path}) {
    SCOPED_TRACE(file);
    expect_failure(tool({"restore", file}), 1, "cannot restore: ");
  }
  EXPECT_EQ(query(register_path, kAllRows), rows);
  // A refused restore leaves nothing behind: no "before restore" copy was made for a restore that
  // did not happen.
  EXPECT_EQ(files_in(folder), std::vector<std::string>{});
}

// The desk program of the same storage folder running in another process
// holds the instance lock: the register is not replaced under it.
TEST_F(RegisterTool, RestoreIsRefusedWhileTheDeskRuns) {
  book({1, 2});
  ASSERT_EQ(tool({"backup"}).status, 0);
  // This booking is not in the backup, so a restore that went ahead in spite of the lock would
  // change the rows compared at the end.
  book({3});
  const Json rows = query(register_path, kAllRows);
  testing::LockHolder desk(storage);
  // Without the lock held, the restore would rightly go through and the checks below would fail
  // for a misleading reason.
  ASSERT_TRUE(desk.holds());

  const Outcome o = tool({"restore", native_join(folder, "Hospital_data_DB 2026-12-20 093015.db")});
  desk.kill_now();
  expect_failure(o, 1, "the desk program is running on " + storage);
  EXPECT_EQ(query(register_path, kAllRows), rows);
}

TEST_F(RegisterTool, ExportWritesEveryBookingAsRfc4180Csv) {
  {
    SqliteRegister store(register_path);
    // This row holds what forces quoting: a comma in the name, quotes in the father's name and a
    // CRLF in the address.
    store.save_booking(clock, {1, "Rao, Asha", "Ravi \"Ammu\" Rao", 34, "Female", "9876543210",
                               "12 Lake Road\r\nWard 4", 250.5, "New", "Dr. Mehta"});
    // Here are the empty kinds and other scripts: null and "" both become an empty field, the age
    // is given as text, and the address breaks with a bare LF.
    store.save_booking(clock, {2, "आशा राव", nullptr, "34", "F", "", "Line one\nline two", 300, nullptr, "Dr. Iyer"});
    store.save_placeholder({3, "Baby of Asha", 0, "M"});
  }
  const std::string csv = appdata / "bookings.csv";
  const Outcome o = tool({"export", "--csv", csv});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Wrote 3 bookings to " + csv + "\n");
  // UTF-8's byte-order mark first, for Excel on Windows.
  EXPECT_EQ(read_file(csv),
            "\xEF\xBB\xBF"
            "uhid,phid,bdate,p_name,fathername,p_age,gender,p_address,p_mobile,drname,p_type,conslt_fee\r\n"
            "1,1,2026-12-20,\"Rao, Asha\",\"Ravi \"\"Ammu\"\" Rao\",34,Female,\"12 Lake Road\r\nWard 4\",9876543210,"
            "Dr. Mehta,New,250.5\r\n"
            "2,2,2026-12-20,आशा राव,,34,F,\"Line one\nline two\",,Dr. Iyer,,300\r\n"
            "3,3,,Baby of Asha,,0,M,,,,,0\r\n");
}

TEST_F(RegisterTool, ExportOfARegisterWithALedgerAddsEachBookingsPaymentModeAndTime) {
  {
    SqliteRegister store(register_path);
    // save_booking records no payment, so this row ends in two empty fields. The visit booked next
    // fills both.
    store.save_booking(clock, {1, "Asha", "Ravi", 34, "Female", "98765", "Road", 300, "New", "Dr. Mehta"});
    store.book_visit(clock, visit_of(Json{{"phid", 2}, {"P_name", "Meena"}, {"fathername", "Ravi"}, {"P_age", 30},
                                 {"gender", "Female"}, {"P_mobile", "98765"}, {"P_address", "Road"},
                                 {"conslt_fee", 500}, {"p_type", "Old"}, {"drname", "Dr. Rao"}, {"pay_mode", "Online"}}));
  }
  const std::string csv = appdata / "bookings.csv";
  ASSERT_EQ(tool({"export", "--csv", csv}).status, 0);
  // The expected time comes from the test's own clock, which has not moved since the visit was
  // booked.
  const std::string time = format_time(clock.now(), "%H:%M:%S");
  EXPECT_EQ(read_file(csv),
            "\xEF\xBB\xBFuhid,phid,bdate,p_name,fathername,p_age,gender,p_address,p_mobile,drname,p_type,conslt_fee,"
            "pay_mode,booked_at\r\n"
            "1,1,2026-12-20,Asha,Ravi,34,Female,Road,98765,Dr. Mehta,New,300,,\r\n"
            "2,2,2026-12-20,Meena,Ravi,30,Female,Road,98765,Dr. Rao,Old,500,Online," + time + "\r\n");
}

TEST_F(RegisterTool, ExportOfALargeRegisterHasEveryRowOnce) {
  {
    SqliteRegister store(register_path);
    fill_register(store, 5000);
  }
  const std::string csv = appdata / "bookings.csv";
  ASSERT_EQ(tool({"export", "--csv", csv}).status, 0);
  const std::string content = read_file(csv);
  // 5000 rows and the header make 5001 line ends. This holds because the rows of fill_register
  // have no line breaks inside their fields.
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 5001);
  // The leading CRLF pins the match to the start of a row, so the last booking is there and was
  // not cut off or joined to the one before.
  EXPECT_NE(content.find("\r\n5000,5000,2025-03-07,Patient 5000,"), std::string::npos);
}

TEST_F(RegisterTool, ExportSaysWhatStopsIt) {
  struct Case {
    const char* name;
    // This puts the register into the state the case needs, and is run after the register of the
    // case before has been removed.
    std::function<void()> make_register;
    std::string csv;
    std::string words;
  };
  const std::string csv = appdata / "bookings.csv";
  const Case kCases[] = {
      {"a register that is no database", [&] { write_file(register_path, "phid,name\n"); }, csv,
       "cannot read the register " + register_path + ": file is not a database"},
      {"a database without bookings", [&] { run_sql(register_path, "CREATE TABLE patients (x)"); }, csv,
       "cannot read the register " + register_path + ": no such table: bookings"},
      {"no folder for the file", [&] { book({1}); }, appdata / "no/such/folder/bookings.csv", "cannot create "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Removing a file that is not there is no error for fs::remove, so the first case can pass
    // through here too.
    fs::remove(register_path);
    c.make_register();
    expect_failure(tool({"export", "--csv", c.csv}), 1, c.words);
    EXPECT_FALSE(fs::exists(c.csv));
  }
  // Nothing but the storage folder is left, so a failed export leaves neither a partial CSV nor a
  // temporary file beside it.
  EXPECT_EQ(files_in(appdata.path()), std::vector<std::string>{"Velmora"});
}

// An export never writes over a file the desk needs, whatever it is given,
// and over another existing file only with --force.
TEST_F(RegisterTool, ExportNeverWritesOverTheDesksFilesAndOthersOnlyWithForce) {
  book({1, 2});
  ASSERT_EQ(tool({"backup"}).status, 0);
  const std::string backup = native_join(folder, "Hospital_data_DB 2026-12-20 093015.db");
  const std::string other = appdata / "notes.txt";
  write_file(other, "the IT person's notes");
  // The list goes beyond files that exist: new.csv was never made and the last entry is the
  // backups folder itself. The folder as a whole is closed to exports.
  const std::vector<std::string> kDesks = {register_path, config_path, backup, native_join(folder, "status.json"),
                                           native_join(folder, "new.csv"), folder};
  // The bytes are taken now so that the comparison after the refusals would show even a partial
  // write.
  const std::vector<std::string> kBefore = {read_file(register_path), read_file(config_path), read_file(backup)};
  struct Case {
    std::string file;
    std::vector<std::string> flags;
    std::string words;
  };
  // An ordinary existing file is refused with a hint at --force. The desk's files get other words,
  // since for them --force changes nothing.
  std::vector<Case> cases = {{other, {}, other + " exists already: give --force"}};
  for (const std::string& file : kDesks) {
    cases.push_back({file, {}, "never written over"});
    cases.push_back({file, {"--force"}, "never written over"});
  }
  // The same file by another name is still the register.
  cases.push_back({storage + "/../Velmora/Hospital_data_DB.db", {"--force"}, "never written over"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.flags.empty() ? "" : " --force"));
    std::vector<std::string> args = {"export", "--csv", c.file};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    expect_failure(tool(args), 1, c.words);
  }
  EXPECT_EQ(read_file(other), "the IT person's notes");
  EXPECT_EQ((std::vector<std::string>{read_file(register_path), read_file(config_path), read_file(backup)}), kBefore);
  EXPECT_FALSE(fs::exists(native_join(folder, "new.csv")));

  // The flag stands before --csv here and after the file in the cases above, so both orders are
  // covered.
  const Outcome forced = tool({"export", "--force", "--csv", other});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, "Wrote 2 bookings to " + other + "\n");
  EXPECT_EQ(read_file(other).rfind("\xEF\xBB\xBFuhid,phid,", 0), 0u);
}

// "-" is standard output: the CSV alone goes there, the summary to standard
// error.
TEST_F(RegisterTool, ExportToStandardOutput) {
  book({1});
  const Outcome o = tool({"export", "--csv", "-"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The output begins with the header itself: the byte-order mark that a file gets would make this
  // position fail.
  EXPECT_EQ(o.out.rfind("uhid,phid,bdate,", 0), 0u) << o.out;
  // One booking and the header make two line ends, so the summary has not slipped in among the
  // CSV.
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 2);
  EXPECT_EQ(o.err, "Wrote 1 bookings to standard output\n");
  // "-" must not be taken for a file name, which would leave a file called that in the working
  // folder.
  EXPECT_FALSE(fs::exists("-"));
}

}  // namespace
}  // namespace velmora
