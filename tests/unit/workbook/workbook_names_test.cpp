// Workbooks under user folders and doctor names outside the ANSI code page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/files.h"
#include "common/native_path.h"
#include "printouts/workbook/workbook.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;

TEST(WorkbookNames, TheWorkbookIsWrittenWhereItsAnswerSays) {
  struct Case {
    const char* doctor;
    const char* part;  // of the file name
  };
  const Case cases[] = {
      {"Jos\xC3\xA9 \xC3\x91\xC3\xBA\xC3\xB1" "ez", "Jos\xC3\xA9 \xC3\x91\xC3\xBA\xC3\xB1" "ez"},
      {"Dr_\xC5\x8Cta", "Dr_\xC5\x8Cta"},
      // "डॉ. अनिल कुमार": the vowel signs go, the letters stay.
      {"\xE0\xA4\xA1\xE0\xA5\x89. \xE0\xA4\x85\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xB2 "
       "\xE0\xA4\x95\xE0\xA5\x81\xE0\xA4\xAE\xE0\xA4\xBE\xE0\xA4\xB0",
       "\xE0\xA4\xA1 \xE0\xA4\x85\xE0\xA4\xA8\xE0\xA4\xB2 \xE0\xA4\x95\xE0\xA4\xAE\xE0\xA4\xB0"},
  };
  // Documents folders under user folders in and outside the code page.
  for (const char* user : {"Jos\xC3\xA9", "\xC5\x8Cta \xE0\xA4\x85\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xB2"}) {
    SCOPED_TRACE(user);
    testing::TempDir dir;
    const std::string docs = dir / (std::string(user) + "/Documents/Velmora");
    FixedClock clock{LocalTime{2025, 3, 5, 14, 30, 12}};
    std::vector<std::string> expected;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.doctor);
      const Json rows = Json::array({{{"name", c.doctor}, {"fee", 300}}});
      const std::string answer = save_history_to_excel(clock, docs, rows, c.doctor);
      const std::string name = std::string("Fee_History_") + c.part + "_20250305_143012.xlsx";
      EXPECT_EQ(utf8_path(answer), fs::absolute(utf8_path(docs)) / utf8_path(name));
      EXPECT_EQ(read_file(answer).value_or("").rfind("PK\x03\x04", 0), 0u);  // a ZIP container
      expected.push_back(name);
    }
    // Only the workbooks: neither temporary nor scratch files stay behind.
    std::vector<std::string> listed;
    for (const auto& e : fs::directory_iterator(utf8_path(docs))) listed.push_back(path_utf8(e.path().filename()));
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
  }
}

}  // namespace
}  // namespace velmora
