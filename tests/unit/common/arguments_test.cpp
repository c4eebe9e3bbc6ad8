// A program's arguments as its reader gives them: each one whole and in
// UTF-8, whatever its script, with the blanks, quotes and backslashes of the
// command line it was started with.
#include "common/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/platform.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

TEST(ProgramArguments, EachComesWholeInUtf8) {
  const std::vector<std::string> args = {
      "verify",
      R"(C:\users\José Ñúñez\Backups\Hospital_data_DB 2027-01-01 024854.db)",
      "रोगी पंजी.db",        // Devanagari, outside every ANSI code page
      "\xF0\x9F\x98\x80",  // beyond the Basic Multilingual Plane (a surrogate pair in UTF-16)
      "",
      R"(say "hello")",
      R"(a folder\)",
      R"(\\server\share\a b)",
  };
  const auto result = testing::platform::run_program(testing::build_path(PRINT_ARGUMENTS_PROGRAM), args);
  ASSERT_EQ(result.status, 0) << result.err;
  std::string expected;
  for (const std::string& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(result.out, expected);
}

}  // namespace
}  // namespace velmora
