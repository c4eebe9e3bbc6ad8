// UTF-8 paths and their system form.
#include "common/native_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

// Names in the ANSI code page of a Western desk (cp1252) and outside it,
// one beyond the Basic Multilingual Plane (two UTF-16 units).
struct Name {
  const char* utf8;
  const wchar_t* wide;
};
// A hex escape takes in as many hex digits as follow it, so the UTF-8 literal is split before
// "ez": joined, the e would be read as part of \xB1.
const Name kNames[] = {
    {"report.pdf", L"report.pdf"},
    {"Jos\xC3\xA9 \xC3\x91\xC3\xBA\xC3\xB1" "ez.xlsx", L"Jos\u00E9 \u00D1\u00FA\u00F1" "ez.xlsx"},
    {"Dr_\xC5\x8Cta.pdf", L"Dr_\u014Cta.pdf"},
    {"\xE0\xA4\xA1\xE0\xA5\x89 \xE0\xA4\x85\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xB2",
     L"\u0921\u0949 \u0905\u0928\u093F\u0932"},
    {"\xF0\x9F\x98\x80 smile", L"\U0001F600 smile"},
};

// Each name is checked in both directions on its own, so two conversions that are wrong in the
// same way cannot cancel out. The path round trip must also give back the very same bytes.
TEST(NativePath, Utf8AndWideTextConvertBothWays) {
  for (const Name& n : kNames) {
    SCOPED_TRACE(n.utf8);
    EXPECT_EQ(utf8_to_wide(n.utf8), n.wide);
    EXPECT_EQ(wide_to_utf8(n.wide), n.utf8);
    EXPECT_EQ(path_utf8(utf8_path(n.utf8)), n.utf8);
  }
}

TEST(NativePath, WhatIsNotTextBecomesTheReplacementCharacter) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  // Each byte that cannot be decoded gives its own U+FFFD, so the three bytes ED A0 80 become
  // three replacement characters and not one.
  const Case to_wide[] = {
      {"\xFF", L"\uFFFD"},                       // never a UTF-8 byte
      {"a\xC3", L"a\uFFFD"},                     // cut short
      {"\xC0\xAF", L"\uFFFD\uFFFD"},             // overlong
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
  };
  for (const Case& c : to_wide) EXPECT_EQ(utf8_to_wide(c.utf8), c.wide) << c.utf8;
  // A lone surrogate, which a Windows file name may hold.
  EXPECT_EQ(wide_to_utf8(std::wstring{static_cast<wchar_t>(0xD800), L'x'}), "\xEF\xBF\xBDx");
  // A low half with no high half before it is replaced as well, by the three UTF-8 bytes of
  // U+FFFD, and the x next to it is kept.
  EXPECT_EQ(wide_to_utf8(std::wstring{L'x', static_cast<wchar_t>(0xDC00)}), "x\xEF\xBF\xBD");
}

TEST(NativePath, FilesOfAnyNameAreWrittenFoundAndListedUnderTheirOwnName) {
  TempDir dir;
  // The folder name is outside ASCII too, so the directory part of each path needs converting as
  // much as the file name does.
  const std::string folder = dir / "\xC5\x8Cta \xE0\xA4\x85\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xB2";
  fs::create_directories(utf8_path(folder));
  std::vector<std::string> expected;
  for (const Name& n : kNames) {
    const std::string file = folder + "/" + n.utf8;
    write_file_atomically(file, n.utf8);
    EXPECT_EQ(read_file(file), n.utf8);
    // Append mode opens the existing file without cutting it, and nothing is written through it.
    std::FILE* f = open_file(file, "ab");
    ASSERT_NE(f, nullptr) << n.utf8;
    std::fclose(f);
    expected.push_back(n.utf8);
  }
  std::vector<std::string> listed;
  for (const auto& e : fs::directory_iterator(utf8_path(folder))) listed.push_back(path_utf8(e.path().filename()));
  // Directory iteration has no fixed order, so both lists are sorted. Comparing them whole also
  // catches a stray extra file in the folder.
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

TEST(NativePath, ALibraryOpeningByCharNameReachesTheSameFile) {
  TempDir dir;
  const std::string folder = dir / "Jos\xC3\xA9 \xC5\x8Cta";
  fs::create_directories(utf8_path(folder));
  for (const Name& n : kNames) {
    SCOPED_TRACE(n.utf8);
    const std::string file = folder + "/" + n.utf8;
    write_file_atomically(file, std::string("content of ") + n.utf8);
    const std::optional<std::string> narrow = narrow_library_path(file);
    ASSERT_TRUE(narrow);
    // What libharu and libxlsxwriter do with the name they are given.
    std::FILE* f = std::fopen(narrow->c_str(), "rb");
    ASSERT_NE(f, nullptr) << *narrow;
    // The buffer is larger than the longest content written above, so one read gets all of it.
    char buf[256];
    const std::size_t got = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, got), std::string("content of ") + n.utf8);
  }
  EXPECT_TRUE(narrow_library_path(folder));
}

}  // namespace
}  // namespace velmora
