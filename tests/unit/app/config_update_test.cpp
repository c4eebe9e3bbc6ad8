// update_hospital_config: what it changes, what it keeps, how it fails, and
// that the file is never left half-written by concurrent updates (a killed
// update: config_update_killed_posix_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "config/hospital_config.h"
#include "config_update_fixture.h"
#include "page_answers.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::source_path;
using testing::TempDir;
using testing::update_hospital_config;
using testing::write_file;

// Compared as a whole string, so rewording the reply breaks the tests that expect an update to go
// through.
constexpr const char* kSuccess = "Hospital details updated successfully";

TEST_F(ConfigUpdate, UnknownMembersAndSectionsSurviveInTheirOrder) {
  start_with(read_file(source_path("tests/fixtures/config/extras_before.json")));
  // The order differs from the one a new section gets (hospital_name, address, mobile), and two
  // members go beyond those three details. The after-fixture decides what becomes of them.
  Json data = {{"mobile", "+91 9111111111"},
               {"address", "22 Hill Road"},
               {"hospital_name", "Sunrise Clinic"},
               {"print_dialog", true},
               {"phidcode", "ignored"}};
  EXPECT_EQ(update_hospital_config(config, data), kSuccess);
  const std::string expected = read_file(source_path("tests/fixtures/config/extras_after.json"));
  EXPECT_EQ(read_file(json_path), expected);
  // dump writes members in their stored order, so comparing the texts checks the order as well as
  // the values.
  EXPECT_EQ(config.snapshot().dump(), Json::parse(expected).dump());
}

TEST_F(ConfigUpdate, MembersMissingFromTheDataBecomeEmptyTexts) {
  start();
  // A detail left out of the data does not keep its old value: the defaults' address and mobile
  // are both emptied here.
  EXPECT_EQ(update_hospital_config(config, {{"hospital_name", "Only Name"}}), kSuccess);
  Json expected = default_config();
  expected["hospital"]["hospital_name"] = "Only Name";
  expected["hospital"]["address"] = "";
  expected["hospital"]["mobile"] = "";
  EXPECT_EQ(config.snapshot().dump(), expected.dump());
  // restarted() loads the file into a second HospitalConfig, so this line checks what was written,
  // while the one above checks memory.
  EXPECT_EQ(restarted().dump(), expected.dump());
}

TEST_F(ConfigUpdate, ValuesAreTakenAsTheyCome) {
  start();
  // Nothing is turned into text: a number, a null and an object are stored with their own types. A
  // member present as null stays null, whereas a missing one becomes "".
  Json data = {{"hospital_name", 42}, {"address", nullptr}, {"mobile", {{"desk", "+91 1"}}}};
  EXPECT_EQ(update_hospital_config(config, data), kSuccess);
  // The named copy has to outlive the reference taken from it on the next line, since restarted()
  // returns by value.
  const Json again = restarted();
  const Json& hospital = again["hospital"];
  EXPECT_EQ(hospital["hospital_name"], 42);
  EXPECT_TRUE(hospital["address"].is_null());
  EXPECT_EQ(hospital["mobile"], data["mobile"]);
}

TEST_F(ConfigUpdate, AFileWithoutAHospitalSectionGainsOneAtTheEnd) {
  start_with(R"({"layout": {"font_size": 12}, "audit": {}})");
  // The data gives address first, but a new section is written as hospital_name, address, mobile,
  // whatever the order of the data.
  EXPECT_EQ(update_hospital_config(config, {{"address", "A"}, {"hospital_name", "N"}, {"mobile", "M"}}), kSuccess);
  // The whole text is pinned: four-space indentation, an empty object as {}, no newline at the
  // end, and no defaults filled in for sections the file lacks.
  EXPECT_EQ(read_file(json_path),
            "{\n"
            "    \"layout\": {\n"
            "        \"font_size\": 12\n"
            "    },\n"
            "    \"audit\": {},\n"
            "    \"hospital\": {\n"
            "        \"hospital_name\": \"N\",\n"
            "        \"address\": \"A\",\n"
            "        \"mobile\": \"M\"\n"
            "    }\n"
            "}");
}

TEST_F(ConfigUpdate, MembersTheSectionLacksAreAddedAfterItsOwn) {
  start_with(R"({"hospital": {"phidcode": "X", "mobile": "old"}})");
  EXPECT_EQ(update_hospital_config(config, {{"hospital_name", "N"}, {"address", "A"}, {"mobile", "M"}}), kSuccess);
  // phidcode and mobile keep their places, mobile with its new value. The two missing members
  // follow in the update's own order, hospital_name before address.
  EXPECT_EQ(restarted().dump(), R"({"hospital":{"phidcode":"X","mobile":"M","hospital_name":"N","address":"A"}})");
}

TEST_F(ConfigUpdate, NamesOutsideAsciiAreEscapedAndReadBackIdentical) {
  start();
  // U+00C9, Devanagari, and U+1F3E5 beyond the Basic Multilingual Plane.
  const std::string name = "Saint \xC3\x89lise \xE0\xA4\xB9\xE0\xA5\x89\xE0\xA4\xB8 \xF0\x9F\x8F\xA5";
  EXPECT_EQ(update_hospital_config(config, {{"hospital_name", name}, {"address", "x"}, {"mobile", "y"}}), kSuccess);
  const std::string text = read_file(json_path);
  EXPECT_NE(text.find(R"("hospital_name": "Saint \u00c9lise \u0939\u0949\u0938 \ud83c\udfe5")"), std::string::npos)
      << text;
  // unsigned char matters here: with a signed char, bytes from 0x80 up would be negative and pass
  // the comparison.
  for (unsigned char c : text) ASSERT_LT(c, 0x80) << text;
  EXPECT_EQ(restarted()["hospital"]["hospital_name"], name);
}

TEST_F(ConfigUpdate, TheFirstUpdateAfterAnUnreadableFileWritesTheDefaultsWithTheNewDetails) {
  // Text that does not parse leaves memory with the defaults, yet updates still work. Compare the
  // file that cannot be read or moved aside, further down, where they are refused.
  start_with("{ not json");
  EXPECT_EQ(update_hospital_config(config, {{"hospital_name", "N"}, {"address", "A"}, {"mobile", "M"}}), kSuccess);
  Json expected = default_config();
  expected["hospital"]["hospital_name"] = "N";
  expected["hospital"]["address"] = "A";
  expected["hospital"]["mobile"] = "M";
  EXPECT_EQ(read_file(json_path), config_file_text(expected));
}

// An edit made by hand while the program runs (a pad calibration, say) is
// kept: the update changes the file as it now is, and memory takes it whole.
TEST_F(ConfigUpdate, AHandEditMadeWhileRunningIsKeptAndTakenIntoMemory) {
  // Start-up has to come before the edit, so that memory holds the defaults while the file on disk
  // differs from them.
  start();
  Json edited = default_config();
  edited["layout"]["positions"]["p_name"] = Json::array({112, 96.5});
  edited["layout"]["offset"] = Json::array({-2, 3});
  // The edit also touches a detail the update sets. There the update's value wins, while the
  // layout and the notes stay as typed.
  edited["hospital"]["hospital_name"] = "Typed by hand";
  edited["notes"] = "calibrated 2025-03-07";
  write_file(json_path, edited.dump(2));
  EXPECT_EQ(update_hospital_config(config, {{"hospital_name", "City Care"}, {"address", "1 Road"}, {"mobile", "9"}}),
            kSuccess);
  Json expected = edited;
  expected["hospital"]["hospital_name"] = "City Care";
  expected["hospital"]["address"] = "1 Road";
  expected["hospital"]["mobile"] = "9";
  EXPECT_EQ(restarted().dump(), expected.dump());
  // Memory was loaded from the defaults, so equality here shows that the update brought in the
  // edited layout and the new notes member, not just the three details.
  EXPECT_EQ(config.snapshot().dump(), expected.dump());

  // The program's own write is no hand edit: memory's members go on being
  // the ones written.
  EXPECT_EQ(update_hospital_config(config, {{"hospital_name", "Again"}}), kSuccess);
  // This second update follows no new edit, so the offset typed by hand must have lasted through
  // both writes.
  EXPECT_EQ(restarted()["layout"]["offset"], Json::array({-2, 3}));
  EXPECT_EQ(restarted()["hospital"]["hospital_name"], "Again");
}

// A hand edit that does not read as a configuration object is replaced by
// memory's configuration, as before.
TEST_F(ConfigUpdate, AHandEditThatIsNoConfigurationObjectGivesWayToMemory) {
  // Three ways to fail: broken JSON, valid JSON that is an array, and an object behind a UTF-8
  // byte order mark.
  for (const std::string& edit : {std::string("{ half an edit"), std::string("[1, 2]"), std::string("\xEF\xBB\xBF{}")}) {
    SCOPED_TRACE(edit);
    // From the second round on this loads the file written by the round before. The update sets
    // all three details again, so the same expectation holds in each round.
    start();
    write_file(json_path, edit);
    EXPECT_EQ(update_hospital_config(config, {{"hospital_name", "City Care"}}), kSuccess);
    Json expected = default_config();
    expected["hospital"]["hospital_name"] = "City Care";
    expected["hospital"]["address"] = "";
    expected["hospital"]["mobile"] = "";
    EXPECT_EQ(restarted().dump(), expected.dump());
    EXPECT_EQ(config.snapshot().dump(), expected.dump());
  }
}

TEST_F(ConfigUpdate, TheNextReaderSeesTheUpdate) {
  start();
  update_hospital_config(config, {{"hospital_name", "N"}, {"address", "A"}, {"mobile", "M"}});
  // Two separate readers are asked, the slip's and the report header's, on the same configuration
  // object and without a restart.
  EXPECT_EQ(read_slip_settings(config).hospital_name, "N");
  EXPECT_EQ(read_report_header(config).mobile, "M");
}

TEST_F(ConfigUpdate, DataOrSectionThatIsNoObjectChangesNothing) {
  struct Case {
    // nullptr means no file at all, so start-up begins from the defaults.
    const char* file;
    Json data;
  };
  // The first four rows have data that is no object. The other four have good data but a file
  // whose hospital section, or whose top level, is no object.
  const Case cases[] = {
      {nullptr, Json::array({"Name", "Address", "Mobile"})},
      {nullptr, Json("Name")},
      {nullptr, Json(nullptr)},
      {nullptr, Json(7)},
      {R"({"hospital": "Name"})", Json{{"hospital_name", "N"}}},
      {R"({"hospital": null, "layout": {}})", Json{{"hospital_name", "N"}}},
      {R"({"hospital": []})", Json{{"hospital_name", "N"}}},
      {R"(["hospital"])", Json{{"hospital_name", "N"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file ? c.file : "defaults") + " / " + c.data.dump());
    // The rows share one path, so each sets up its own file or removes the one left by the row
    // before.
    if (c.file)
      write_file(json_path, c.file);
    else
      fs::remove(json_path);
    HospitalConfig fresh;
    initialize_config(fresh, json_path, dir / "no-image.png");
    // Read after start-up, which writes a file where there was none. Read earlier, the comparison
    // would blame the update for that write.
    const std::string file_before = read_file(json_path);
    const std::string memory_before = fresh.snapshot().dump();

    const std::string answer = update_hospital_config(fresh, c.data);
    // rfind with position 0 tests for a prefix. The next line asks for more than the prefix, so an
    // error without words fails.
    EXPECT_EQ(answer.rfind("Error: ", 0), 0u) << answer;
    EXPECT_GT(answer.size(), std::string("Error: ").size());
    EXPECT_EQ(fresh.snapshot().dump(), memory_before);
    EXPECT_EQ(read_file(json_path), file_before);
  }
}

TEST_F(ConfigUpdate, AFolderThatCannotBeWrittenKeepsTheOldFileAndMemory) {
  // The update below runs as a user without privileges, who must be able to pass through the
  // temporary folder to reach the store.
  testing::open_for_search(dir.path());
  const std::string folder = dir / "store";
  fs::create_directory(folder);
  json_path = folder + "/Hospital_config.json";
  start();
  const std::string before = read_file(json_path);
  // Done after start(), which still had to create the file. Mode 0555 lets the folder be listed
  // and entered but allows no file in it to be created, renamed or removed.
  fs::permissions(folder, fs::perms(0555));

  // Root is not held back by permission bits, so the update has to run without its rights. Memory
  // is read in the same place, and both results return as one string split at the first newline.
  auto outcome = testing::run_unprivileged([&] {
    std::string answer = update_hospital_config(config, {{"hospital_name", "New"}, {"address", "A"}, {"mobile", "M"}});
    return answer + "\n" + read_slip_settings(config).hospital_name.get<std::string>();
  });
  if (!outcome) GTEST_SKIP() << "cannot drop root privileges here";
  const std::string answer = outcome->substr(0, outcome->find('\n'));
  EXPECT_EQ(answer.rfind("Error: ", 0), 0u) << *outcome;
  EXPECT_NE(answer.find(json_path), std::string::npos) << answer;
  EXPECT_EQ(outcome->substr(outcome->find('\n') + 1), "Demo Hospital");
  EXPECT_EQ(read_file(json_path), before);
  // One entry means the failed update left no temporary file beside the configuration.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// An object `levels` deep: each level the member "a" of the one around it.
Json nested_objects(std::size_t levels) {
  // This is the innermost level, and the loop wraps levels - 1 objects around it: 3 gives
  // {"a":{"a":{}}}. 0 gives the same {} as 1.
  Json v = Json::object();
  for (std::size_t i = 1; i < levels; ++i) v = Json{{"a", std::move(v)}};
  return v;
}

TEST_F(ConfigUpdate, ValuesTooLargeChangeNothing) {
  start();
  const std::string before = read_file(json_path);
  // The limit is 65,536 bytes for the values together. Three values of 22,000 each fit alone but
  // make 66,000. The line breaks double to 60,000 and with 6,000 letters also make 66,000. The
  // wide value has 40,000 digits, 39,999 commas and 4 brackets, 80,003 in all.
  struct Case {
    const char* what;
    Json data;
  } cases[] = {
      {"an address of 70,000 characters", {{"address", std::string(70000, 'a')}}},
      {"three values of 22,000 characters each",
       {{"hospital_name", std::string(22000, 'h')}, {"address", std::string(22000, 'a')},
        {"mobile", std::string(22000, 'm')}}},
      // Escaped as JSON text, 30,000 line breaks take 60,000 bytes.
      {"line breaks counted as written", {{"hospital_name", std::string(30000, '\n') + std::string(6000, 'x')}}},
      {"a wide value", {{"mobile", Json::array({Json(std::vector<int>(40000, 1))})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(update_hospital_config(config, c.data), "Error: the hospital details are larger than 64 KB of JSON text");
    EXPECT_EQ(config.snapshot(), default_config());
    EXPECT_EQ(read_file(json_path), before);
  }
  // Up to the limit, an update goes through: 64 KB of JSON text with the
  // quotes of each value.
  const Json largest = {{"hospital_name", std::string(65536 - 2 - 4 - 4, 'h')}, {"address", "AA"}, {"mobile", "MM"}};
  // The limit itself is allowed: 65,526 letters with their quotes are 65,528 bytes, and "AA" and
  // "MM" add 4 each, exactly 65,536. The members' names do not count.
  EXPECT_EQ(update_hospital_config(config, largest), kSuccess);
  EXPECT_EQ(restarted()["hospital"]["mobile"], "MM");
}

TEST_F(ConfigUpdate, ValuesNestedTooDeepChangeNothing) {
  start();
  const std::string before = read_file(json_path);
  // A value lies inside the root object and the hospital section, so 62 levels of its own make 64
  // in the file. Arrays count as levels too: one around 62 objects makes 63 and is refused.
  struct Case {
    Json data;
    const char* message;
  } cases[] = {
      {{{"hospital_name", nested_objects(63)}}, "the hospital's hospital_name nests deeper than 62 levels"},
      {{{"hospital_name", "H"}, {"mobile", Json::array({nested_objects(62)})}},
       "the hospital's mobile nests deeper than 62 levels"},
      {{{"address", nested_objects(5000)}}, "the hospital's address nests deeper than 62 levels"},
  };
  for (const auto& c : cases) {
    try {
      // Called directly, the configuration throws an Error whose text lacks the "Error: " prefix
      // that the reply to the page carries.
      config.update_hospital(c.data);
      ADD_FAILURE() << "updated: " << c.message;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The second case has a good hospital_name beside its bad mobile, so this also shows that no
    // part of a refused update is applied.
    EXPECT_EQ(config.snapshot(), default_config());
    EXPECT_EQ(read_file(json_path), before);
  }
  // Through the bridge the page gets the same words.
  EXPECT_EQ(update_hospital_config(config, {{"hospital_name", nested_objects(63)}}),
            "Error: the hospital's hospital_name nests deeper than 62 levels");
  // A file holding the deepest value an update takes is read back whole at
  // the next start; a member the update does not read may nest as it likes.
  EXPECT_EQ(update_hospital_config(config, {{"hospital_name", nested_objects(62)}, {"other", nested_objects(63)}}),
            kSuccess);
  EXPECT_EQ(restarted()["hospital"]["hospital_name"], nested_objects(62));
}

TEST_F(ConfigUpdate, AFolderStandingAtTheFilePathIsAnError) {
  // The folder must stand there before start(), because the refusal comes from what start-up found
  // and the message says so.
  fs::create_directory(json_path);
  start();
  const std::string answer = update_hospital_config(config, {{"hospital_name", "N"}});
  EXPECT_EQ(answer, "Error: the configuration file " + json_path +
                        " could not be used at start-up: a folder stands in its place; it is kept as it is: fix or "
                        "remove it and restart");
  EXPECT_TRUE(fs::is_directory(json_path));
  // The update is refused before it changes anything.
  EXPECT_EQ(read_slip_settings(config).hospital_name, "Demo Hospital");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(ConfigUpdate, AFileThatCouldNotBeUsedAtStartUpIsNeverOverwritten) {
  testing::open_for_search(dir.path());
  struct Case {
    const char* name;
    int file_mode, folder_mode;
  };
  // Seen by a user who may not read the file (in a folder where an update
  // could otherwise replace it), or may not move it aside.
  const Case cases[] = {
      {"no read permission", 0000, 0777},
      {"a folder that cannot be written", 0644, 0555},
  };
  // The closing brace is missing, so even where the file can be read, start-up cannot use it.
  const std::string hand_edit = "{\"layout\": {\"positions\": {\"p_name\": [12, 30]}},";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / c.name;
    const std::string path = folder + "/Hospital_config.json";
    fs::create_directory(folder);
    write_file(path, hand_edit);
    fs::permissions(path, fs::perms(c.file_mode));
    // Set last, once the file is in place with its own mode. The two cases differ in what is
    // blocked: reading the file, or changing the folder around it.
    fs::permissions(folder, fs::perms(c.folder_mode));
    auto outcome = testing::run_unprivileged([&] {
      // Start-up runs inside the call as well, so that it meets the same permissions as the
      // updates.
      HospitalConfig fresh;
      initialize_config(fresh, path, dir / "no-image.png");
      std::string answers;
      // Two updates, because the refusal has to last: the first must not clear the state that
      // makes the second one fail.
      for (const char* name : {"First", "Second"})
        answers += update_hospital_config(fresh, {{"hospital_name", name}, {"address", "A"}, {"mobile", "M"}}) + "\n";
      return answers + fresh.snapshot().dump();
    });
    if (!outcome) GTEST_SKIP() << "cannot drop root privileges here";
    // Gives the folder's owner write access again, without which the file in it could not be
    // deleted.
    fs::permissions(folder, fs::perms(0755));
    const std::string refusal = "Error: the configuration file " + path + " could not be used at start-up: ";
    std::size_t line = 0;
    // line marks where the current answer begins. After two rounds it stands at the start of the
    // dumped configuration, which is the rest of the string.
    for (int i = 0; i < 2; ++i) {
      const std::size_t end = outcome->find('\n', line);
      ASSERT_NE(end, std::string::npos) << *outcome;
      const std::string answer = outcome->substr(line, end - line);
      EXPECT_EQ(answer.rfind(refusal, 0), 0u) << answer;
      EXPECT_NE(answer.find("; it is kept as it is: fix or remove it and restart"), std::string::npos) << answer;
      line = end + 1;
    }
    EXPECT_EQ(outcome->substr(line), default_config().dump());
    EXPECT_EQ(read_file(path), hand_edit);
    // Neither a temporary file nor a copy moved aside has appeared next to the hand edit.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
}

TEST_F(ConfigUpdate, ConcurrentUpdatesAndReadsKeepMemoryAndFileWhole) {
  start();
  // Gives the three details one common value before the readers start, as they compare them with
  // each other and could otherwise meet the defaults first.
  update_hospital_config(config, {{"hospital_name", "start"}, {"address", "start"}, {"mobile", "start"}});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, since the loop changes it while the thread runs. Tags such as "2-13"
    // differ for all 80 updates, so a mix of two updates shows up as unequal members.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const std::string tag = std::to_string(t) + "-" + std::to_string(i);
        EXPECT_EQ(update_hospital_config(config, {{"hospital_name", tag}, {"address", tag}, {"mobile", tag}}),
                  kSuccess);
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // The three members always come from the same update.
        ReportHeader h = read_report_header(config);
        // A failed ASSERT returns from the lambda, so it ends this reader's loop and not the test.
        ASSERT_EQ(h.hospital_name, h.address);
        ASSERT_EQ(h.address, h.mobile);
        // The result is not looked at; the call adds a read of other settings while updates are
        // under way.
        read_pad_settings(config);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Which update comes last is open, so no fixed name is expected. Memory and file must agree on
  // it, and both are compared after the writers have been joined.
  EXPECT_EQ(restarted().dump(), config.snapshot().dump());
}

}  // namespace
}  // namespace velmora
