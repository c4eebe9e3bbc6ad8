// Reports under user folders and doctor names outside the ANSI code page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/native_path.h"
#include "common/paths.h"
#include "config/hospital_config.h"
#include "printouts/report/report.h"
#include "support/held_file.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

#ifdef _WIN32
// Set by the tests so that documents_dir() answers a folder inside the temporary one.
constexpr const char* kHomeVariable = "USERPROFILE";
#else
constexpr const char* kHomeVariable = "HOME";
#endif

class ReportNames : public ::testing::Test {
 protected:
  ReportNames() { config_.replace(default_config()); }

  // Names come back as UTF-8 to be compared with the literals of the cases. The folder must exist,
  // or the iterator throws.
  std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(path_utf8(e.path().filename()));
    return names;
  }

  TempDir dir_;
  HospitalConfig config_;
  // A fixed time makes the date and the folder known beforehand: 05 Mar 2025 and 2025/March.
  FixedClock clock_{LocalTime{2025, 3, 5, 10, 30, 0}};
};

TEST_F(ReportNames, TheReportIsWrittenWhereItsAnswerSays) {
  struct Case {
    const char* user;    // the user's folder
    const char* doctor;  // as typed
    const char* file;    // the report's name
  };
  // A literal is split before "ez" because a hexadecimal escape also takes the hexadecimal digits
  // after it, and e is one. Spaces in a doctor's name become underscores, so the last two cases
  // give the same file name, in two users' folders.
  const Case cases[] = {
      {"Jos\xC3\xA9", "Jos\xC3\xA9 \xC3\x91\xC3\xBA\xC3\xB1" "ez",
       "05 Mar 2025_Jos\xC3\xA9_\xC3\x91\xC3\xBA\xC3\xB1" "ez_fee_details.pdf"},
      {"\xC5\x8Cta", "Dr_\xC5\x8Cta", "05 Mar 2025_Dr_\xC5\x8Cta_fee_details.pdf"},
      {"\xE0\xA4\x85\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xB2", "Dr \xC5\x8Cta",
       "05 Mar 2025_Dr_\xC5\x8Cta_fee_details.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doctor);
    // Must stand before the calls of documents_dir() below, whose answer lies under this folder.
    // Each case has its own user, so its month folder holds one report.
    ScopedEnv home(kHomeVariable, dir_ / c.user);
    const fs::path month = utf8_path(documents_dir()) / "2025" / "March";
    const std::string answer = generate_pdf(config_, clock_, documents_dir(), Json::array(), c.doctor);
    EXPECT_EQ(utf8_path(answer), month / utf8_path(c.file));
    EXPECT_EQ(read_file(answer).value_or("").rfind("%PDF-", 0), 0u);
    EXPECT_EQ(names_in(month), std::vector<std::string>{c.file});
    EXPECT_TRUE(fs::is_directory(utf8_path(dir_.path()) / utf8_path(c.user) / "Documents" / "Velmora"));
  }
}

TEST_F(ReportNames, AReportOpenInAViewerIsReplacedOrKeptWithAMessageToActOn) {
  ScopedEnv home(kHomeVariable, dir_ / "\xC5\x8Cta");
  const std::string first = generate_pdf(config_, clock_, documents_dir(), Json::array(), "Dr_\xC5\x8Cta");
  const std::string before = read_file(first).value_or("");
  testing::HeldFile viewer(first, false);
  ASSERT_TRUE(viewer.is_open());
  // The clock stands still, so the content has to change for the comparison below to tell a
  // replaced file from a kept one.
  config_.replace([&] {
    Json c = default_config();
    c["hospital"]["hospital_name"] = "Another name, another report";
    return c;
  }());
  // Each ending is accepted only where it belongs: success where a held file does not block
  // replacing, the error where it does, with the old bytes still in place.
  try {
    EXPECT_EQ(generate_pdf(config_, clock_, documents_dir(), Json::array(), "Dr_\xC5\x8Cta"), first);
    EXPECT_FALSE(testing::kHoldersBlockReplace);
    EXPECT_NE(read_file(first), before);
  } catch (const Error& e) {
    EXPECT_TRUE(testing::kHoldersBlockReplace);
    EXPECT_EQ(std::string(e.what()), "the report " + first + " is open in another program; close it and try again");
    EXPECT_EQ(read_file(first), before);
  }
  // Whichever way it went, no second file may remain in the folder.
  EXPECT_EQ(names_in(utf8_path(first).parent_path()), std::vector<std::string>{path_utf8(utf8_path(first).filename())});
}

}  // namespace
}  // namespace velmora
