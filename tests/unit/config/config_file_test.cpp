// The configuration file's text form, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config/hospital_config.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::read_file;
using testing::source_path;

// The same fixture is what the start-up tests expect on disk after a first start, so a change to
// the defaults needs the fixture changed with it.
TEST(ConfigFileText, DefaultConfigurationMatchesTheReferenceFile) {
  EXPECT_EQ(config_file_text(default_config()), read_file(source_path("tests/fixtures/config/default_config.json")));
}

// A file using every kind of value (floats at the edges of both forms,
// escapes, astral characters, empty containers, deep nesting, unknown
// sections) is written back exactly as it was read.
TEST(ConfigFileText, ReadingAndWritingAReferenceFileGivesItBackUnchanged) {
  const std::string text = read_file(source_path("tests/fixtures/config/rich_config.json"));
  // This holds only if parsing keeps the order of members and the difference between integers and
  // floats, as the writer has nothing else to restore them from.
  EXPECT_EQ(config_file_text(Json::parse(text)), text);
}

TEST(ConfigFileText, FloatsAreShortestRoundTripDecimals) {
  struct Case {
    double in;
    const char* out;
  };
  // A float keeps a point or an exponent, so that it is read back as a float. Plain decimals run
  // from 0.0001 to just below 1e16: 9999999999999998.0 is written out, while 1e16 becomes "1e+16".
  // Exponents have at least two digits, as in "1e-05". Negative zero keeps its sign here, unlike
  // in number_text.
  const Case cases[] = {
      {100.0, "100.0"},
      {-2.0, "-2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {12.5, "12.5"},
      {1.0 / 3, "0.3333333333333333"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {1.5e-05, "1.5e-05"},
      {1e-05, "1e-05"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.25e16, "1.25e+16"},
      {123456789012345680.0, "1.2345678901234568e+17"},
      {1e100, "1e+100"},
      {-1e-100, "-1e-100"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(config_file_text(Json(c.in)), c.out) << c.in;
}

TEST(ConfigFileText, IntegersStayIntegers) {
  struct Case {
    Json in;
    const char* out;
  };
  // The outer values are the smallest signed and the largest unsigned 64-bit integers, which a
  // detour through double could not keep exactly. The last two show that the kind read from the
  // file decides the form: 20 stays "20" and 20.0 stays "20.0".
  const Case cases[] = {
      {Json(0), "0"},
      {Json(-42), "-42"},
      {Json(std::numeric_limits<long long>::min()), "-9223372036854775808"},
      {Json(18446744073709551615ull), "18446744073709551615"},
      {Json::parse("20"), "20"},
      {Json::parse("20.0"), "20.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(config_file_text(c.in), c.out) << c.in.dump();
}

TEST(ConfigFileText, TextIsAsciiWithLowercaseEscapes) {
  struct Case {
    const char* in;
    const char* out;
  };
  // DEL (7F) is escaped although it is ASCII, and the slash is not. Characters above U+FFFF need a
  // surrogate pair: U+1F3E5 less 0x10000 is F3E5, whose upper bits 3C give D83C and whose lower
  // ten bits 3E5 give DFE5.
  const Case cases[] = {
      {"plain / text", R"("plain / text")"},     {"\"q\" \\ b", R"("\"q\" \\ b")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},         {"\x01\x1f\x7f", R"("\u0001\u001f\u007f")"},
      {"caf\xc3\xa9", R"("caf\u00e9")"},          // U+00E9
      {"\xe0\xa4\xb9", R"("\u0939")"},            // U+0939
      {"\xef\xbf\xbf", R"("\uffff")"},            // U+FFFF
      {"\xf0\x9f\x8f\xa5", R"("\ud83c\udfe5")"},  // U+1F3E5
      {"\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"},  // U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(config_file_text(Json(c.in)), c.out) << c.in;
}

TEST(ConfigFileText, EmptyContainersStayOnOneLineAndMembersKeepTheirOrder) {
  // Members are inserted in the order z, a, m, so a writer that sorted its keys would fail the
  // comparison.
  Json v = Json::object();
  v["z"] = Json::object();
  v["a"] = Json::array();
  v["m"] = {Json::object(), Json::array(), nullptr, false};
  EXPECT_EQ(config_file_text(v),
            "{\n"
            "    \"z\": {},\n"
            "    \"a\": [],\n"
            "    \"m\": [\n"
            "        {},\n"
            "        [],\n"
            "        null,\n"
            "        false\n"
            "    ]\n"
            "}");
  EXPECT_EQ(config_file_text(Json::object()), "{}");
}

// JSON has no NaN or infinity, and text that is not UTF-8 cannot be escaped by code point. The
// writer must throw instead of putting a substitute in the file, which would lose the value
// silently. Only std::exception is asked for, so the exact type is not fixed here.
TEST(ConfigFileText, ValuesThatHaveNoFileFormAreRefused) {
  EXPECT_THROW(config_file_text(Json(std::nan(""))), std::exception);
  EXPECT_THROW(config_file_text(Json(std::numeric_limits<double>::infinity())), std::exception);
  EXPECT_THROW(config_file_text(Json(std::string("bad \xff byte"))), std::exception);
  EXPECT_THROW(config_file_text(Json(std::string("cut \xe0\xa4"))), std::exception);
  EXPECT_THROW(config_file_text(Json(std::string("surrogate \xed\xa0\x80"))), std::exception);
}

}  // namespace
}  // namespace velmora
