// Start-up of the hospital configuration: first start, loading, files that
// are moved aside or left alone, and the QR image.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/clock.h"
#include "common/errors.h"
#include "common/utf8.h"
#include "config/hospital_config.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::source_path;
using testing::TempDir;
using testing::write_file;

// Googletest builds a new fixture for each test, so the tests start with an empty folder of their
// own, no configuration file and a config that has not been initialised.
class ConfigInit : public ::testing::Test {
 protected:
  // Declared before the two paths, because their initialisers use it and members are initialised
  // in order of declaration.
  TempDir dir;
  std::string json_path = dir / "Hospital_config.json";
  // Not created by the tests. Passing it keeps the QR image empty, whatever lies in the folder the
  // tests are run from.
  std::string no_image = dir / "no-such-image.png";
  // Names a file moved aside.
  FixedClock clock{LocalTime{2025, 3, 7, 14, 25, 1}};
  HospitalConfig config;
};

TEST_F(ConfigInit, FirstStartWritesTheDefaultsAndLoadsThem) {
  initialize_config(config, json_path, no_image);
  EXPECT_EQ(read_file(json_path), read_file(source_path("tests/fixtures/config/default_config.json")));
  EXPECT_EQ(config.snapshot(), default_config());
  EXPECT_EQ(config.snapshot().dump(), default_config().dump());  // member order too
  EXPECT_EQ(config.path(), json_path);
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(ConfigInit, AFileThatIsNoConfigurationIsMovedAsideWholeAndTheDefaultsWrittenInItsPlace) {
  struct Case {
    const char* name;
    std::string content;
    // Matched with find, so the parser's own wording after it may vary.
    const char* problem;  // a part of the reason given
  };
  const Case cases[] = {
      {"not JSON", "{\n  \"hospital\": {\"hospital_name\": \"Cut off\"", "not valid JSON (parse error at line 2"},
      {"trailing garbage", R"({"hospital": {}} x)", "not valid JSON"},
      {"byte-order mark", "\xEF\xBB\xBF{\"hospital\": {\"hospital_name\": \"BOM\"}}", "byte-order mark"},
      {"invalid UTF-8 in a text", "{\"hospital\": {\"hospital_name\": \"caf\xE9\"}}", "not UTF-8"},
      {"overlong UTF-8", "{\"hospital\": {\"hospital_name\": \"\xC0\xAF\"}}", "not UTF-8"},
      {"encoded surrogate", "{\"hospital\": {\"hospital_name\": \"\xED\xA0\x80\"}}", "not UTF-8"},
      {"NaN is not JSON", R"({"layout": {"font_size": NaN}})", "not valid JSON"},
      // The parser stops inside the two bytes of the "é".
      {"a bad word ending in a letter outside ASCII", "{\"print_dialog\": tru\xC3\xA9}", "not valid JSON"},
      {"empty", "", "empty"},
      {"blank", "  \n", "empty"},
      // Read whole, nesting this deep would exhaust the stack at once.
      {"nested far too deep", "{\"hospital\": " + std::string(75000, '[') + std::string(75000, ']') + "}",
       "it nests deeper than 64 levels"},
      {"a deep member after the hospital",
       "{\"hospital\": {\"hospital_name\": \"H\"}, \"notes\": " + std::string(65, '[') + std::string(65, ']') + "}",
       "it nests deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case: in a shared one the second file moved aside would get a numbered
    // name, and the count of two entries below would not hold.
    TempDir folder;
    const std::string path = folder / "Hospital_config.json";
    write_file(path, c.content);
    HospitalConfig fresh;
    const ConfigLoad load = initialize_config(fresh, path, clock, no_image);
    EXPECT_EQ(load.kind, ConfigLoad::Kind::moved_aside);
    // The suffix is the fixed clock's time, zero-padded and without colons: 7 March 2025, 14:25:01
    // becomes 2025-03-07 142501.
    EXPECT_EQ(load.kept_as, folder / "Hospital_config.json.unreadable-2025-03-07 142501");
    EXPECT_EQ(read_file(load.kept_as), c.content);
    EXPECT_EQ(read_file(path), read_file(source_path("tests/fixtures/config/default_config.json")));
    EXPECT_EQ(fresh.snapshot().dump(), default_config().dump());
    EXPECT_NE(load.problem.find(c.problem), std::string::npos) << load.problem;
    // The parser's message can quote what it had read so far. In the "tru\xC3\xA9" case that ends
    // after \xC3, half a character, and the reason must still come out as valid UTF-8.
    EXPECT_TRUE(utf8_valid(load.problem)) << load.problem;
    EXPECT_EQ(fresh.load().kind, ConfigLoad::Kind::moved_aside);
    // The file moved aside and the new defaults; no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
  }
}

TEST_F(ConfigInit, FilesMovedAsideInTheSameSecondAreNumbered) {
  // From the second round on, write_file replaces the defaults that the round before put at
  // json_path, so there is again an unreadable file to move. The clock stands still, so all three
  // want the same name, and none may overwrite an earlier one.
  for (const char* content : {"first", "second", "third"}) {
    write_file(json_path, content);
    initialize_config(config, json_path, clock, no_image);
  }
  const std::string aside = dir / "Hospital_config.json.unreadable-2025-03-07 142501";
  EXPECT_EQ(read_file(aside), "first");
  EXPECT_EQ(read_file(aside + "-2"), "second");
  EXPECT_EQ(read_file(aside + "-3"), "third");
  EXPECT_EQ(config.load().kept_as, aside + "-3");
}

// One config goes through three starts, and the outcome it keeps is that of the latest. The second
// start finds the file that the first one wrote.
TEST_F(ConfigInit, TheOutcomeSaysHowTheFileWasFound) {
  ConfigLoad load = initialize_config(config, json_path, clock, no_image);
  EXPECT_EQ(load.kind, ConfigLoad::Kind::created);
  EXPECT_EQ(load.problem, "");
  EXPECT_EQ(load.kept_as, "");

  load = initialize_config(config, json_path, clock, no_image);
  EXPECT_EQ(load.kind, ConfigLoad::Kind::loaded);
  EXPECT_EQ(config.load().kind, ConfigLoad::Kind::loaded);

  fs::remove(json_path);
  fs::create_directory(json_path);
  load = initialize_config(config, json_path, clock, no_image);
  EXPECT_EQ(load.kind, ConfigLoad::Kind::unreadable);
  EXPECT_EQ(load.problem, "a folder stands in its place");
  EXPECT_EQ(load.kept_as, "");
}

TEST_F(ConfigInit, AFileThatCannotBeReadOrMovedIsLeftAsItIs) {
  // The user without privileges has to pass through this folder to reach the case folders;
  // otherwise the path would fail before the modes under test matter.
  testing::open_for_search(dir.path());
  struct Case {
    const char* name;
    // The first case has a folder that would allow the rename, yet a file that cannot be opened
    // stays put. In the second the file can be read and found bad, but a rename needs write
    // permission on the folder.
    fs::perms file_mode, folder_mode;
    const char* problem;
  };
  // Seen by a user who may not read the file, or not change the folder.
  const Case cases[] = {
      {"no read permission", fs::perms::none, fs::perms::all, "it cannot be opened (Permission denied)"},
      {"a folder that cannot be written", fs::perms(0644), fs::perms(0555), "could not be moved aside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / c.name;
    const std::string path = folder + "/Hospital_config.json";
    fs::create_directory(folder);
    write_file(path, "{ hand-edited, not JSON");
    fs::permissions(path, c.file_mode);
    fs::permissions(folder, c.folder_mode);
    // Root is not held back by these modes, so the start runs without its rights. The result comes
    // back as one text, kind|kept_as|1 if the defaults are in use|problem, with the free text
    // last.
    auto outcome = testing::run_unprivileged([&] {
      HospitalConfig fresh;
      const ConfigLoad load = initialize_config(fresh, path, clock, no_image);
      return std::to_string(static_cast<int>(load.kind)) + "|" + load.kept_as + "|" +
             std::to_string(fresh.snapshot() == default_config()) + "|" + load.problem;
    });
    if (!outcome) GTEST_SKIP() << "cannot drop root privileges here";
    // Without write permission on the folder, an ordinary user could not delete the file in it
    // afterwards.
    fs::permissions(folder, fs::perms(0755));
    // rfind from position 0 matches only at the start. The empty field between the first two bars
    // means that nothing was moved aside.
    EXPECT_EQ(outcome->rfind(std::to_string(static_cast<int>(ConfigLoad::Kind::unreadable)) + "||1|", 0), 0u)
        << *outcome;
    EXPECT_NE(outcome->find(c.problem), std::string::npos) << *outcome;
    EXPECT_EQ(read_file(path), "{ hand-edited, not JSON");
    // Neither a default file nor a copy was added beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
}

TEST_F(ConfigInit, AFolderAtThePathGivesTheDefaultsAndIsLeftAlone) {
  fs::create_directory(json_path);
  initialize_config(config, json_path, no_image);
  EXPECT_EQ(config.snapshot(), default_config());
  EXPECT_TRUE(fs::is_directory(json_path));
  EXPECT_TRUE(fs::is_empty(json_path));
}

TEST_F(ConfigInit, AnExistingFileIsLoadedAsItStands) {
  // Unknown members, other types than the defaults' and a float that is a
  // whole number all stay as they were read.
  const std::string text = R"({"hospital": {"phidcode": "PT-", "hospital_name": "City Care", "beds": 40},
    "layout": {"font_size": 20.0, "positions": {"drname": [5, 7.5]}}, "audit": [1, null]})";
  write_file(json_path, text);
  initialize_config(config, json_path, no_image);
  // Compared as text, because JSON values 20 and 20.0 are equal with == and a number that changed
  // its type would go unnoticed.
  EXPECT_EQ(config.snapshot().dump(), Json::parse(text).dump());
  EXPECT_TRUE(config.snapshot()["layout"]["font_size"].is_number_float());
  EXPECT_TRUE(config.snapshot()["hospital"]["beds"].is_number_integer());
  EXPECT_EQ(read_file(json_path), text);
}

// JSON.stringify writes a name cut inside an emoji as a lone half of a
// surrogate pair: still JSON, read with U+FFFD in its place and left as it is.
TEST_F(ConfigInit, ALoneSurrogateEscapeIsReadAsTheReplacementCharacter) {
  // In a raw string the escapes reach the file as six plain characters each. One is a first half
  // and the other a second half, unlike the surrogate encoded in raw bytes, which gets a file
  // moved aside.
  const std::string text = R"({"hospital": {"hospital_name": "Sunrise \ud83d", "address": "\ude00 Road"}})";
  write_file(json_path, text);
  const ConfigLoad load = initialize_config(config, json_path, clock, no_image);
  EXPECT_EQ(load.kind, ConfigLoad::Kind::loaded);
  EXPECT_EQ(config.snapshot()["hospital"]["hospital_name"], "Sunrise \xEF\xBF\xBD");
  EXPECT_EQ(config.snapshot()["hospital"]["address"], "\xEF\xBF\xBD Road");
  EXPECT_EQ(read_file(json_path), text);
}

// Being valid JSON is enough to be loaded, so code that reads a snapshot cannot count on an
// object.
TEST_F(ConfigInit, ATopLevelValueThatIsNoObjectIsLoadedUnconverted) {
  write_file(json_path, "[1, 2]");
  initialize_config(config, json_path, no_image);
  EXPECT_EQ(config.snapshot(), Json::parse("[1, 2]"));
}

TEST_F(ConfigInit, AFileThatCannotBeWrittenEndsStartUpNamingIt) {
  // A regular file where a folder is needed blocks the write even for root, which permission modes
  // would not.
  write_file(dir / "Velmora", "a file where the storage folder should be");
  const std::string blocked = dir / "Velmora/Hospital_config.json";
  try {
    initialize_config(config, blocked, no_image);
    FAIL() << "no StartupError";
  } catch (const StartupError& e) {
    EXPECT_NE(std::string(e.what()).find(blocked), std::string::npos) << e.what();
    // The message has to fit on one line.
    EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
  }
}

TEST(Base64Image, EncodesTheWholeFileWithPadding) {
  TempDir dir;
  struct Case {
    std::string bytes;
    const char* base64;
  };
  // One byte left over gives two padding signs, two give one, three give none. The five-byte case
  // starts with a zero byte, which must not end the text, and yields both / and +: 00 ff fe is
  // "AP/+", 3e 3f is "Pj8=". The last case holds \r\n, which reading in text mode could change.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},
      {"\x89PNG\r\n\x1a\n", "iVBORw0KGgo="},
  };
  for (const auto& c : cases) {
    write_file(dir / "image.png", c.bytes);
    EXPECT_EQ(get_base64_image(dir / "image.png"), c.base64);
  }
  // A long file is one line of Base64.
  write_file(dir / "image.png", std::string(3000, 'x'));
  std::string expected;
  // Three x's encode to eHh4, so 3000 bytes give 4000 characters with no line breaks or padding.
  for (int i = 0; i < 1000; ++i) expected += "eHh4";
  EXPECT_EQ(get_base64_image(dir / "image.png"), expected);
}

// None of these may throw, since a missing image must not stop the start.
TEST(Base64Image, AnythingButARegularFileGivesTheEmptyText) {
  TempDir dir;
  fs::create_directory(dir / "folder.png");
  EXPECT_EQ(get_base64_image(dir / "missing.png"), "");
  EXPECT_EQ(get_base64_image(dir / "folder.png"), "");
  EXPECT_EQ(get_base64_image(""), "");
}

TEST_F(ConfigInit, TheQrImageIsReadFromTheWorkingFolderAtStart) {
  TempDir work;
  write_file(work / "live-track-qr-code.png", "qr");
  // The working folder belongs to the whole process, so it is put back before the checks and
  // before the temporary folder goes away.
  const fs::path before = fs::current_path();
  fs::current_path(work.path());
  // Without an image path the default name is looked up relative to the working folder.
  initialize_config(config, json_path);
  fs::current_path(before);
  EXPECT_EQ(config.img_base64(), "cXI=");

  HospitalConfig without;
  initialize_config(without, json_path, no_image);
  // The same JSON file is loaded again, yet the image is empty: it comes from the image path given
  // at the start and not from the configuration file.
  EXPECT_EQ(without.img_base64(), "");
}

}  // namespace
}  // namespace velmora
