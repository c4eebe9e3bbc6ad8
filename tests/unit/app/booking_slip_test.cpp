// The slip's window: sized by the first screen, the slip built afresh from
// the configuration at each call, and no window when the slip cannot be made.
#include "app/booking_slip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "support/fake_window_host.h"
#include "support/patient_info.h"
#include "velmora/build_settings.h"

namespace velmora {
namespace {

using testing::full_drinfo;
using testing::full_pinfo;

using testing::FakeWindowHost;
using ::testing::HasSubstr;

// An hour past noon and a day unlike the month: 21 must turn into 09 PM, and swapping day and
// month would give 03/07.
const LocalTime kEvening{2025, 3, 7, 21, 5, 0};  // 07/03/2025, 09:05 PM

// Starts each test with the default configuration and a logo in memory, so no file is read here.
// The screen list stays as the fake supplies it; tests that open a slip without setting one rely
// on it holding a screen.
struct OpenSlip : ::testing::Test {
  HospitalConfig config;
  FakeWindowHost shell;
  FixedClock clock{kEvening};
  OpenSlip() {
    config.replace(default_config());
    config.set_img_base64("iVBORw0KGgo=");
  }
};

// The window is 100 smaller than the screen each way: 1920 x 1080 gives 1820 x 980. The second
// screen would give 700 x 500, so the numbers also show which one was used.
TEST_F(OpenSlip, AsksForOneWindowSizedByTheFirstScreen) {
  shell.screen_list = {{1920, 1080}, {800, 600}};
  open_slip(config, shell, clock, full_pinfo(), full_drinfo());
  ASSERT_EQ(shell.opened.size(), 1u);
  const WindowRequest& w = shell.opened[0];
  EXPECT_EQ(w.title, "Print Booking Slip");
  EXPECT_EQ(w.width, 1820);
  EXPECT_EQ(w.height, 980);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // page begins with the tag.
  EXPECT_EQ(w.html.rfind("<html>", 0), 0u);
  EXPECT_THAT(w.html, HasSubstr("Demo Hospital<br><span> 1 Demo Street, Demo Town 100001 <br>"));
  EXPECT_THAT(w.html, HasSubstr("<td>PHID: 000042 / New</td>"));
  EXPECT_THAT(w.html, HasSubstr("<td><br>07/03/2025, 09:05 PM</td>"));
  EXPECT_THAT(w.html, HasSubstr("base64,iVBORw0KGgo=\""));
  EXPECT_THAT(w.html, HasSubstr(std::string("THANK YOU!<br>") + build::kServiceWebAddress + "</div>"));
  EXPECT_THAT(w.html, HasSubstr("const printDialog = true;"));
}

TEST_F(OpenSlip, TwoCallsGiveTwoWindowsEachWithItsOwnTimeAndScreen) {
  open_slip(config, shell, clock, full_pinfo(), full_drinfo());
  // Moves from evening to morning, so a time kept from the first call would show as PM in the
  // second slip.
  clock.set({2025, 3, 7, 9, 41, 0});
  shell.screen_list = {{1366, 768}};
  open_slip(config, shell, clock, full_pinfo(), full_drinfo());
  ASSERT_EQ(shell.opened.size(), 2u);
  // One read of the screens per call; the new 1366 x 768 screen then gives 1266 x 668.
  EXPECT_EQ(shell.screen_reads, 2);
  EXPECT_THAT(shell.opened[0].html, HasSubstr("07/03/2025, 09:05 PM"));
  EXPECT_THAT(shell.opened[1].html, HasSubstr("07/03/2025, 09:41 AM"));
  EXPECT_EQ(shell.opened[1].width, 1266);
  EXPECT_EQ(shell.opened[1].height, 668);
}

TEST_F(OpenSlip, ReadsTheConfigurationAtEachCall) {
  open_slip(config, shell, clock, full_pinfo(), full_drinfo());
  // The snapshot is held in a local value, so the edits below reach the configuration only through
  // replace.
  Json data = config.snapshot();
  data["hospital"]["hospital_name"] = "Renamed Clinic";
  data["hospital"]["print_dialog"] = false;
  config.replace(data);
  open_slip(config, shell, clock, full_pinfo(), full_drinfo());
  ASSERT_EQ(shell.opened.size(), 2u);
  // The window opened earlier keeps the text it was built with.
  EXPECT_THAT(shell.opened[0].html, HasSubstr("Demo Hospital<br>"));
  EXPECT_THAT(shell.opened[1].html, HasSubstr("Renamed Clinic<br>"));
  EXPECT_THAT(shell.opened[1].html, HasSubstr("const printDialog = false;"));
}

TEST_F(OpenSlip, FailuresOpenNoWindow) {
  struct Case {
    const char* name;
    Json data;  // HOSPITAL_DATA
    Json pinfo, drinfo;
    std::vector<Screen> screens;
    bool fail_open;
  };
  // Every case but one departs from this good input in a single argument, setting or screen list;
  // the last has good input and a shell that fails to open the window.
  const Json good = default_config();
  Json numeric_code = good;
  numeric_code["hospital"]["phidcode"] = 7;
  const Case cases[] = {
      {"pinfo not an object", good, Json::array(), full_drinfo(), {{1920, 1080}}, false},
      {"drinfo not an object", good, full_pinfo(), 3, {{1920, 1080}}, false},
      {"configuration not an object", Json::array(), full_pinfo(), full_drinfo(), {{1920, 1080}}, false},
      {"hospital not an object", Json{{"hospital", "x"}}, full_pinfo(), full_drinfo(), {{1920, 1080}}, false},
      {"phidcode not text", numeric_code, full_pinfo(), full_drinfo(), {{1920, 1080}}, false},
      {"no screen", good, full_pinfo(), full_drinfo(), {}, false},
      {"window cannot be created", good, full_pinfo(), full_drinfo(), {{1920, 1080}}, true},
  };
  for (const Case& c : cases) {
    config.replace(c.data);
    // A new shell for each case, so a window counted below can only come from that case.
    FakeWindowHost fresh;
    fresh.screen_list = c.screens;
    fresh.fail_open = c.fail_open;
    // The exception's type is left open here, as the cases fail in different ways; the next test
    // pins down type and message for a missing screen.
    EXPECT_THROW(open_slip(config, fresh, clock, c.pinfo, c.drinfo), std::exception) << c.name;
    EXPECT_TRUE(fresh.opened.empty()) << c.name;
  }
}

TEST_F(OpenSlip, NoScreenSaysSo) {
  shell.screen_list.clear();
  try {
    open_slip(config, shell, clock, full_pinfo(), full_drinfo());
    FAIL() << "no failure";
  } catch (const Error& e) {
    // Only the program's own Error is caught, so a failure of another type would escape and fail
    // the test.
    EXPECT_THAT(e.what(), HasSubstr("no screen"));
  }
}

}  // namespace
}  // namespace velmora
