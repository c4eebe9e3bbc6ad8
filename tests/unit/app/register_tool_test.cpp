// velmora-register: each command's main path and its failures, the restore's
// round trip, and the CSV export's quoting (a backup on a full disk:
// register_tool_full_disk_posix_test.cpp).
#include "app/register_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/desk_status.h"
#include "app/instance_lock.h"
#include "store/backup.h"
#include "store/operations.h"
#include "support/database_probe.h"
#include "support/lock_holder.h"
#include "support/registers.h"
#include "support/temp_dir.h"
#include "register_tool_fixture.h"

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

// Runs velmora-register through the fixture's tool() and checks its exit status, its two output
// texts and the files it leaves. Status 0 means done, 1 that the work failed and 2 that the
// command line was wrong. Registers are filled through book() or a BookingStore, which is closed
// at the end of its block before the tool runs. The names of backups and kept registers carry the
// clock's time, so tests that restore move the clock on first. This query orders rows by uhid, so
// two registers can be compared by their whole results.
constexpr const char* kAllRows = "SELECT * FROM bookings ORDER BY uhid";

TEST_F(RegisterTool, HelpForTheToolAndEachCommand) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> kCases = {
      {{"--help"}, "Usage: velmora-register <command> [arguments]"},
      {{"list", "--help"}, "Usage: velmora-register list\n"},
      {{"backup", "--help"}, "Usage: velmora-register backup\n"},
      {{"verify", "--help"}, "Usage: velmora-register verify FILE\n"},
      {{"restore", "--help"}, "Usage: velmora-register restore FILE\n"},
      {{"export", "--help"}, "Usage: velmora-register export --csv FILE\n"},
  };
  for (const auto& [args, usage] : kCases) {
    SCOPED_TRACE(args[0]);
    const Outcome o = tool(args);
    EXPECT_EQ(o.status, 0);
    // The usage only has to begin the output; the explanation after it may change freely.
    EXPECT_EQ(o.out.rfind(usage, 0), 0u) << o.out;
    EXPECT_EQ(o.err, "");
  }
  // The overview names every command.
  const std::string overview = tool({"--help"}).out;
  for (const char* command : {"list", "backup", "verify FILE", "restore FILE", "export --csv FILE"})
    EXPECT_NE(overview.find(std::string("  ") + command + " "), std::string::npos) << command;
}

TEST_F(RegisterTool, ACommandGivenWronglyIsRefused) {
  // These cover no command, an unknown one, missing arguments, a wrong option and one argument too
  // many. The words are what the error must tell the user, and nothing may go to standard output.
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
    // The first case has no arguments, so args[0] must not be read for it.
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
  // A real SQLite database with a bookings table, but with only two columns: it passes as a
  // database and must still be told apart from a Velmora register.
  run_sql(other, "CREATE TABLE bookings (uhid INTEGER PRIMARY KEY, phid INTEGER)");
  {
    // The block closes the store before damage_register changes the file beneath it.
    BookingStore store(damaged);
    fill_register(store, 3000);
  }
  damage_register(damaged, 1500);
  // The files fail at successive depths: not there, not a database, a database of another make,
  // and a register with damaged content. Each must get its own message.
  const std::vector<std::pair<std::string, std::string>> kCases = {
      {appdata / "missing.db", "there is no file " + appdata / "missing.db"},
      {text, text + " is not an SQLite database"},
      {other, other + " is not a Velmora register"},
      {damaged, damaged + " is damaged"},
  };
  for (const auto& [file, words] : kCases) {
    SCOPED_TRACE(file);
    const Outcome o = tool({"verify", file});
    expect_failure(o, 1, words);
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(RegisterTool, BackupThenListShowsTheCopyAndTheDesksNotes) {
  book({1, 2});
  const Outcome backed_up = tool({"backup"});
  ASSERT_EQ(backed_up.status, 0) << backed_up.err;
  const std::string copy = native_join(folder, "Hospital_data_DB 2026-12-20 093015.db");
  EXPECT_EQ(backed_up.out, "Backed up 2 bookings to " + copy + "\nand the configuration to " +
                               native_join(folder, "Hospital_config 2026-12-20 093015.json") + "\n");
  // Compares rows, not bytes, since a copy may hold the same bookings in a different file layout.
  EXPECT_EQ(query(copy, kAllRows), query(register_path, kAllRows));

  // This note reports a failure although the backup above succeeded. The listing must show both,
  // which proves that the copies come from the folder and the notes from status.json.
  record_desk_status(storage, "backup",
                     Json::parse(R"({"time": "2026-12-20 09:30:15", "ok": false, "file": "", "bookings": null,
                                     "message": "cannot create the backups folder"})"));
  record_desk_status(storage, "configuration",
                     Json::parse(R"({"time": "2026-12-19 08:00:00", "message": "set aside as Hospital_config.bad"})"));
  const Outcome listed = tool({"list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // The empty file and the null bookings of the note are left out, and false is printed as "no".
  // The configuration's copy is not listed as a backup. The size is that of the whole copy, so a
  // change to the register's tables that alters the file's size has to be followed here.
  EXPECT_EQ(listed.out, "Backups in " + folder +
                            ":\n"
                            "  2026-12-20 09:30:15     24.0 KB  2 bookings  Hospital_data_DB 2026-12-20 093015.db\n"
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

// No booking is made first, so the register's file does not exist. Both commands must report that
// instead of working on a new, empty register.
TEST_F(RegisterTool, BackupAndExportWithoutARegisterSaySo) {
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
  const Json backed_up = query(register_path, kAllRows);
  // These rows exist only in the current register. They must be gone after the restore and present
  // in the kept copy.
  book({3, 4, 5});
  const Json before_restore = query(register_path, kAllRows);

  // Moves on from the backup's 09:30:15, so the kept register's name shows the time of the
  // restore.
  clock.set(LocalTime{2026, 12, 20, 17, 0, 0});
  const Outcome o = tool({"restore", copy});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string kept = native_join(folder, "Hospital_data_DB before restore 2026-12-20 170000.db");
  EXPECT_EQ(o.out, "Restored 2 bookings from " + copy + " into " + register_path +
                       "\nThe register as it was is kept in " + kept + "\n");
  EXPECT_EQ(query(register_path, kAllRows), backed_up);
  EXPECT_EQ(query(kept, kAllRows), before_restore);
  EXPECT_EQ(query(register_path, "PRAGMA integrity_check"), Json::parse(R"([["ok"]])"));
  // The desk opens the restored register and books on from the backup's
  // numbers.
  book({6});
  // The backup ends at uhid 2, so the next booking gets 3. Had numbering gone on from the five
  // rows held before the restore, it would be 6.
  EXPECT_EQ(query(register_path, "SELECT uhid, phid FROM bookings ORDER BY uhid DESC LIMIT 1"),
            Json::parse("[[3, 6]]"));
}

TEST_F(RegisterTool, RestoreReplacesADamagedRegisterAndKeepsItAsItWas) {
  book({1, 2});
  ASSERT_EQ(tool({"backup"}).status, 0);
  const std::string copy = native_join(folder, "Hospital_data_DB 2026-12-20 093015.db");
  // No longer a database, so the old register can be kept only as a plain file. That is why the
  // check below compares its bytes and not its rows.
  write_file(register_path, "garbage where the register was");
  // SQLite looks for a rollback journal under the database's name with "-journal" added. One left
  // from the old register would belong to the wrong file once the restored one is in place.
  write_file(register_path + "-journal", "a journal that must not be played over the restored register");

  clock.set(LocalTime{2026, 12, 20, 17, 0, 0});
  const Outcome o = tool({"restore", copy});
  ASSERT_EQ(o.status, 0) << o.err;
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
  // The last of these is a sound register, but it is the very one to be replaced, so it cannot be
  // its own source.
  for (const std::string& file : {text, appdata / "missing.db", register_path}) {
    SCOPED_TRACE(file);
    expect_failure(tool({"restore", file}), 1, "cannot restore: ");
  }
  EXPECT_EQ(query(register_path, kAllRows), rows);
  // A refusal comes before anything is set aside: the folder has no "before restore" copy.
  EXPECT_EQ(files_in(folder), std::vector<std::string>{});
}

// The desk program of the same storage folder running in another process
// holds the instance lock: the register is not replaced under it.
TEST_F(RegisterTool, RestoreIsRefusedWhileTheDeskRuns) {
  book({1, 2});
  ASSERT_EQ(tool({"backup"}).status, 0);
  // Makes the register differ from the backup. Without this third row, a restore that went ahead
  // wrongly would leave the same rows and pass the last check.
  book({3});
  const Json rows = query(register_path, kAllRows);
  testing::LockHolder desk(storage);
  // If the other process did not hold the lock, the restore would be free to run and the test
  // would show nothing about the refusal.
  ASSERT_TRUE(desk.holds());

  const Outcome o = tool({"restore", native_join(folder, "Hospital_data_DB 2026-12-20 093015.db")});
  desk.kill_now();
  expect_failure(o, 1, "the desk program is running on " + storage);
  EXPECT_EQ(query(register_path, kAllRows), rows);
}

TEST_F(RegisterTool, ExportWritesEveryBookingAsRfc4180Csv) {
  {
    BookingStore store(register_path);
    // Has each thing that forces quotes: a comma in the name, quote marks in the father's name and
    // a line break in the address.
    save_booking(store, clock, 1, "Rao, Asha", "Ravi \"Ammu\" Rao", 34, "Female", "9876543210",
                 "12 Lake Road\r\nWard 4", 250.5, "New", "Dr. Mehta");
    // Mixes nulls, an empty text and an age given as text. In the export, null and empty both
    // become an empty field, and the age looks like a number's.
    save_booking(store, clock, 2, "आशा राव", nullptr, "34", "F", "", "Line one\nline two", 300, nullptr, "Dr. Iyer");
    // Stores neither a date nor a doctor, so most of its fields come out empty, while its fee is
    // written as 0.
    savedumybooking(store, 3, "Baby of Asha", 0, "M");
  }
  const std::string csv = appdata / "bookings.csv";
  const Outcome o = tool({"export", "--csv", csv});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Wrote 3 bookings to " + csv + "\n");
  // Records end in CRLF, while a line break inside quotes stays as it was stored, LF or CRLF. A
  // quote mark is doubled, so Ravi "Ammu" Rao becomes "Ravi ""Ammu"" Rao". The address comes
  // before the mobile number, the reverse of save_booking's arguments.
  EXPECT_EQ(read_file(csv),
            "uhid,phid,bdate,p_name,fathername,p_age,gender,p_address,p_mobile,drname,p_type,conslt_fee\r\n"
            "1,1,2026-12-20,\"Rao, Asha\",\"Ravi \"\"Ammu\"\" Rao\",34,Female,\"12 Lake Road\r\nWard 4\",9876543210,"
            "Dr. Mehta,New,250.5\r\n"
            "2,2,2026-12-20,आशा राव,,34,F,\"Line one\nline two\",,Dr. Iyer,,300\r\n"
            "3,3,,Baby of Asha,,0,M,,,,,0\r\n");
}

TEST_F(RegisterTool, ExportOfARegisterWithALedgerAddsEachBookingsPaymentModeAndTime) {
  {
    BookingStore store(register_path);
    save_booking(store, clock, 1, "Asha", "Ravi", 34, "Female", "98765", "Road", 300, "New", "Dr. Mehta");
    // Booking a visit is what brings in the ledger: a register filled by save_booking alone is
    // exported without the last two columns. The first booking has no ledger entry, so its row
    // ends in two empty fields.
    store.book_visit(clock, Json{{"phid", 2}, {"P_name", "Meena"}, {"fathername", "Ravi"}, {"P_age", 30},
                                 {"gender", "Female"}, {"P_mobile", "98765"}, {"P_address", "Road"},
                                 {"conslt_fee", 500}, {"p_type", "Old"}, {"drname", "Dr. Rao"}, {"pay_mode", "Online"}});
  }
  const std::string csv = appdata / "bookings.csv";
  ASSERT_EQ(tool({"export", "--csv", csv}).status, 0);
  const std::string time = format_time(clock.now(), "%H:%M:%S");
  EXPECT_EQ(read_file(csv),
            "uhid,phid,bdate,p_name,fathername,p_age,gender,p_address,p_mobile,drname,p_type,conslt_fee,pay_mode,"
            "booked_at\r\n"
            "1,1,2026-12-20,Asha,Ravi,34,Female,Road,98765,Dr. Mehta,New,300,,\r\n"
            "2,2,2026-12-20,Meena,Ravi,30,Female,Road,98765,Dr. Rao,Old,500,Online," + time + "\r\n");
}

TEST_F(RegisterTool, ExportOfALargeRegisterHasEveryRowOnce) {
  {
    BookingStore store(register_path);
    fill_register(store, 5000);
  }
  const std::string csv = appdata / "bookings.csv";
  ASSERT_EQ(tool({"export", "--csv", csv}).status, 0);
  const std::string content = read_file(csv);
  // 5000 bookings and the header line make 5001. Counting line ends works only because no field of
  // these rows contains one.
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 5001);
  // The leading CRLF ties the match to the start of a record, so 5000 must be the whole uhid and
  // not the end of a longer number.
  EXPECT_NE(content.find("\r\n5000,5000,2025-03-07,Patient 5000,"), std::string::npos);
}

TEST_F(RegisterTool, ExportSaysWhatStopsIt) {
  struct Case {
    const char* name;
    // A function and not a ready file, because the cases share register_path and each needs its
    // register made just before its run.
    std::function<void()> make_register;
    std::string csv;
    std::string words;
  };
  const std::string csv = appdata / "bookings.csv";
  const Case kCases[] = {
      {"a register that is no database", [&] { write_file(register_path, "phid,name\n"); }, csv,
       "cannot read the register " + register_path + ": file is not a database"},
      {"a register of another make",
       [&] { run_sql(register_path, "CREATE TABLE bookings (uhid INTEGER PRIMARY KEY, phid INTEGER)"); }, csv,
       register_path + " is not a Velmora register"},
      {"no folder for the file", [&] { book({1}); }, appdata / "no/such/folder/bookings.csv", "cannot create "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's register. On the first pass there is none, which fs::remove
    // reports by returning false, not by throwing.
    fs::remove(register_path);
    c.make_register();
    expect_failure(tool({"export", "--csv", c.csv}), 1, c.words);
    // A failed export must not leave a partial CSV that could be taken for a full one.
    EXPECT_FALSE(fs::exists(c.csv));
  }
  // Looks at the folder as a whole, so a temporary file left under some other name would be
  // noticed too.
  EXPECT_EQ(files_in(appdata.path()), std::vector<std::string>{"Velmora"});
}

}  // namespace
}  // namespace velmora
