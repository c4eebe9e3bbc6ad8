// The pad's calibration page reached from a page (padprint_calibration) and
// from velmora-register pad-calibration, through a recording printer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/api.h"
#include "cli/register_tool.h"
#include "common/errors.h"
#include "support/temp_dir.h"
#include "unit/pad/recording_printer.h"

namespace velmora {
namespace {

using pad::testing::RecordingPrintSystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The label lines of a recorded calibration page (the rulers' numbers left
// out).
std::vector<std::string> labels(const RecordingPrintSystem& printers) {
  std::vector<std::string> out;
  // A ruler's number is digits alone after the last space, so the last character that is not a
  // digit is that space and the entry is dropped. In "text_out 600 0 PHID" it is the final D, past
  // the last space, so the entry is kept. A label whose last word is all digits would be dropped
  // too.
  for (const auto& t : printers.drawn())
    if (t.find_last_not_of("0123456789") != t.rfind(' ')) out.push_back(t);
  return out;
}

// The offset is added to each position before scaling, and the scales differ: 25.4 is 600 across
// but 300 down. Patient Name is at 25.4 + 25.4 = 50.8 across, giving 1200, and 25.4 down, giving
// 300. PHID moves from 0 to 25.4 across, giving 600, and stays at 0 down.
TEST(PadCalibrationMethod, PrintsTheConfiguredLayoutAndAnswersNothing) {
  HospitalConfig config;
  Json data = default_config();
  data["layout"]["positions"] = {{"p_name", {25.4, 25.4}}, {"phid", {0, 0}}};
  data["layout"]["offset"] = {25.4, 0};
  config.replace(data);
  FixedClock clock;
  RecordingPrintSystem printers;
  // The context holds pointers to the locals above, which therefore have to outlive the Api. Two
  // of them are null, as calibration does without them.
  Api api(ApiContext{&config, nullptr, nullptr, &clock, &printers, "", signin::LoginSettings{}});
  // Arguments are not needed, and extra ones are ignored as for every method.
  EXPECT_EQ(api.call("padprint_calibration", Json::array()), Json(nullptr));
  EXPECT_EQ(api.call("padprint_calibration", Json::array({"ignored"})), Json(nullptr));
  // The recorder keeps adding across calls, so the two calls leave the same pair of labels twice.
  EXPECT_THAT(labels(printers), ElementsAre("text_out 1200 300 Patient Name", "text_out 600 0 PHID",
                                            "text_out 1200 300 Patient Name", "text_out 600 0 PHID"));
}

// Both Apis share the configuration with the bad offset. The one without a printer still complains
// about printing, so that check comes before the layout is read.
TEST(PadCalibrationMethod, WithoutPrintingOrWithABadLayoutItIsRejected) {
  HospitalConfig config;
  Json data = default_config();
  data["layout"]["offset"] = "left";
  config.replace(data);
  FixedClock clock;
  RecordingPrintSystem printers;
  Api without(ApiContext{&config, nullptr, nullptr, &clock, nullptr, "", signin::LoginSettings{}});
  EXPECT_THROW(
      {
        try {
          // The inner handler checks the message and throws again, because EXPECT_THROW sees just
          // the exceptions that leave its block.
          without.call("padprint_calibration", Json::array());
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "pad printing is not available");
          throw;
        }
      },
      Error);
  Api api(ApiContext{&config, nullptr, nullptr, &clock, &printers, "", signin::LoginSettings{}});
  try {
    api.call("padprint_calibration", Json::array());
    ADD_FAILURE() << "printed";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("padprint_calibration: the layout's offset must be two numbers"));
  }
  // The layout is checked before the first printer call, so a bad one starts no print job.
  EXPECT_THAT(printers.rec.calls, IsEmpty());
}

// Runs the command in this process against a temporary APPDATA. The order of the members matters:
// env and config_path are built from appdata, so it has to be declared first.
class PadCalibrationCommand : public ::testing::Test {
 protected:
  testing::TempDir appdata;
  testing::ScopedEnv env{"APPDATA", appdata.path()};
  const std::string config_path = appdata / "Velmora/Hospital_config.json";
  FixedClock clock;
  RecordingPrintSystem printers;
  std::string out, err;

  // Creates the folder alone; a test that needs a configuration file writes it itself.
  void SetUp() override { std::filesystem::create_directories(appdata / "Velmora"); }

  // Replaces out and err on each run, while printers keeps its recorded calls until a test resets
  // them.
  int tool() {
    std::ostringstream o, e;
    const int status = cli::run_register_tool({"pad-calibration"}, o, e, clock, printers);
    out = o.str();
    err = e.str();
    return status;
  }
};

// The age is at 12.7 - 12.7 = 0 across and 50.8 down, which at 300 for every 25.4 gives 600.
TEST_F(PadCalibrationCommand, PrintsTheLayoutOfTheConfigurationFile) {
  testing::write_file(config_path, R"({"layout": {"positions": {"p_age": [12.7, 50.8]}, "offset": [-12.7, 0]}})");
  EXPECT_EQ(tool(), 0) << err;
  EXPECT_THAT(labels(printers), ElementsAre("text_out 0 600 Age"));
  const std::string said = "Printed the pad calibration page on the default printer, with the layout of ";
  // These two checks are fatal because the path is cut out below by the length of the prefix, less
  // one character for the newline.
  ASSERT_EQ(out.rfind(said, 0), 0u) << out;
  ASSERT_EQ(out.back(), '\n');
  // The file's path as the system writes it.
  EXPECT_TRUE(std::filesystem::equivalent(out.substr(said.size(), out.size() - said.size() - 1), config_path)) << out;
  EXPECT_EQ(err, "");
  // The file is read, never written.
  EXPECT_EQ(testing::read_file(config_path),
            R"({"layout": {"positions": {"p_age": [12.7, 50.8]}, "offset": [-12.7, 0]}})");
}

// Expects one label for each position of the default layout, and that printing does not create the
// missing file.
TEST_F(PadCalibrationCommand, WithoutAConfigurationFileTheDefaultLayoutIsPrinted) {
  EXPECT_EQ(tool(), 0) << err;
  EXPECT_EQ(labels(printers).size(), default_config()["layout"]["positions"].size());
  EXPECT_FALSE(std::filesystem::exists(config_path));
}

// The first two cases fail on the configuration; the third has a usable one and fails at the
// printer. All end with status 1, nothing on standard output and a single line of error.
TEST_F(PadCalibrationCommand, FailuresAreOneLineAndStatusOne) {
  struct Case {
    const char* name;
    const char* file;  // the configuration file's text
    const char* failing_step;
    const char* words;
  };
  const std::vector<Case> cases = {
      {"not JSON", "{layout", "", "cannot use the configuration file"},
      {"bad offset", R"({"layout": {"offset": [1]}})", "", "padprint_calibration: the layout's offset must be"},
      {"no default printer", "{}", "default_printer", "padprint_calibration: no default printer is set"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    testing::write_file(config_path, tc.file);
    // Clears the calls and the failing step of the case before, which would otherwise carry over.
    printers.rec = {};
    printers.rec.failing_step = tc.failing_step;
    EXPECT_EQ(tool(), 1);
    EXPECT_EQ(err.rfind("velmora-register: ", 0), 0u) << err;
    EXPECT_THAT(err, HasSubstr(tc.words));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(out, "");
  }
}

// A wrong argument gives status 2, apart from the 1 of a run that fails. None of the three runs
// may reach the printer.
TEST_F(PadCalibrationCommand, HasHelpAndTakesNoArguments) {
  std::ostringstream o, e;
  EXPECT_EQ(cli::run_register_tool({"pad-calibration", "--help"}, o, e, clock, printers), 0);
  EXPECT_EQ(o.str().rfind("Usage: velmora-register pad-calibration\n", 0), 0u) << o.str();
  std::ostringstream o2, e2;
  EXPECT_EQ(cli::run_register_tool({"pad-calibration", "now"}, o2, e2, clock, printers), 2);
  EXPECT_THAT(e2.str(), HasSubstr("pad-calibration: unexpected argument \"now\""));
  std::ostringstream o3, e3;
  cli::run_register_tool({"--help"}, o3, e3, clock, printers);
  EXPECT_THAT(o3.str(), HasSubstr("  pad-calibration "));
  EXPECT_THAT(printers.rec.calls, IsEmpty());
}

}  // namespace
}  // namespace velmora
