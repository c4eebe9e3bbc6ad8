// Start-up of the hospital configuration: first start, loading, the
// fallbacks for unreadable files, and the QR image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/errors.h"
#include "config/hospital_config.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::source_path;
using testing::TempDir;
using testing::write_file;

class ConfigInit : public ::testing::Test {
 protected:
  TempDir dir;
  std::string json_path = dir / "Hospital_config.json";
  std::string no_image = dir / "no-such-image.png";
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

TEST_F(ConfigInit, UnreadableFilesGiveTheDefaultsAndStayUnchanged) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"not JSON", R"({"hospital": {"hospital_name": "Cut off")"},
      {"trailing garbage", R"({"hospital": {}} x)"},
      {"byte-order mark", "\xEF\xBB\xBF{\"hospital\": {\"hospital_name\": \"BOM\"}}"},
      {"invalid UTF-8 in a text", "{\"hospital\": {\"hospital_name\": \"caf\xE9\"}}"},
      {"overlong UTF-8", "{\"hospital\": {\"hospital_name\": \"\xC0\xAF\"}}"},
      {"encoded surrogate", "{\"hospital\": {\"hospital_name\": \"\xED\xA0\x80\"}}"},
      {"NaN is not JSON", R"({"layout": {"font_size": NaN}})"},
      {"empty", ""},
      {"blank", "  \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(json_path, c.content);
    HospitalConfig fresh;
    initialize_config(fresh, json_path, no_image);
    EXPECT_EQ(fresh.snapshot().dump(), default_config().dump());
    EXPECT_EQ(read_file(json_path), c.content);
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
  EXPECT_EQ(config.snapshot().dump(), Json::parse(text).dump());
  EXPECT_TRUE(config.snapshot()["layout"]["font_size"].is_number_float());
  EXPECT_TRUE(config.snapshot()["hospital"]["beds"].is_number_integer());
  EXPECT_EQ(read_file(json_path), text);
}

TEST_F(ConfigInit, ATopLevelValueThatIsNoObjectIsLoadedUnconverted) {
  write_file(json_path, "[1, 2]");
  initialize_config(config, json_path, no_image);
  EXPECT_EQ(config.snapshot(), Json::parse("[1, 2]"));
}

TEST_F(ConfigInit, AFileThatCannotBeWrittenEndsStartUpNamingIt) {
  write_file(dir / "Velmora", "a file where the storage folder should be");
  const std::string blocked = dir / "Velmora/Hospital_config.json";
  try {
    initialize_config(config, blocked, no_image);
    FAIL() << "no StartupError";
  } catch (const StartupError& e) {
    EXPECT_NE(std::string(e.what()).find(blocked), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
  }
}

TEST(Base64Image, EncodesTheWholeFileWithPadding) {
  TempDir dir;
  struct Case {
    std::string bytes;
    const char* base64;
  };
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
  for (int i = 0; i < 1000; ++i) expected += "eHh4";
  EXPECT_EQ(get_base64_image(dir / "image.png"), expected);
}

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
  const fs::path before = fs::current_path();
  fs::current_path(work.path());
  initialize_config(config, json_path);
  fs::current_path(before);
  EXPECT_EQ(config.img_base64(), "cXI=");

  HospitalConfig without;
  initialize_config(without, json_path, no_image);
  EXPECT_EQ(without.img_base64(), "");
}

}  // namespace
}  // namespace velmora
