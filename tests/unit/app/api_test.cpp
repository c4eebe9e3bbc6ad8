// The Api's dispatch: names, argument counts, and the two methods that reach
// the shell.
#include "app/api.h"

#include <gtest/gtest.h>

#include <atomic>

#include "common/errors.h"
#include "support/fake_window_host.h"

namespace velmora {
namespace {

using testing::FakeWindowHost;

// The Api is built with null for three of its pointers, so the tests stay with calls that are
// refused before a method needs them, or that need the shell alone. The shell and clock are
// declared before the Api because it is given their addresses: members are destroyed in reverse
// order, so both outlive it.
struct ApiTest : ::testing::Test {
  ApiTest() { shell.screen_list = {{1920, 1080}, {1280, 1024}}; }
  FakeWindowHost shell;
  FixedClock clock;
  Api api{ApiContext{nullptr, nullptr, &shell, &clock, nullptr, "", signin::LoginSettings{}}};
};

// Turns a rejected call into its bare message, with no prefix added. A call that returns, even
// with a failure form as its answer, gives "(no failure)", so an unexpected success shows up as a
// text mismatch.
std::string failure_of(const Api& api, const std::string& method, const Json& args) {
  try {
    api.call(method, args);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

// The vectors are compared element by element, so a name added, dropped or moved fails here until
// the list is changed to match.
TEST_F(ApiTest, OffersTheServicesMethodsThenTheDesksOwnInTheirOrder) {
  EXPECT_EQ(
      Api::method_names(),
      (std::vector<std::string>{"login", "close_window", "generate_phid", "get_phid_info", "save_booking",
                                "savedumybooking", "mobile_history", "generate_pdf", "open_slip", "get_history",
                                "download_excel", "padprint", "update_patient_details", "update_hospital_config",
                                "padprint_calibration", "desk_status", "find_patients", "get_hospital_config",
                                "update_pad_layout", "update_desk_settings", "book_visit", "get_day_bookings",
                                "get_doctors", "save_doctor", "correct_booking", "day_close", "save_day_close",
                                "open_document"}));
}

TEST_F(ApiTest, AnUnknownMethodIsRejectedByName) {
  EXPECT_EQ(failure_of(api, "drop_tables", Json::array()), "unknown method: drop_tables");
  // Names are exact: no other spelling reaches a method.
  EXPECT_EQ(failure_of(api, "Login", Json::array({"x"})), "unknown method: Login");
}

// Each case sends too few values: save_booking gets nine, one short of its ten. With no store
// behind the Api, the refusal has to come before the method does any work.
TEST_F(ApiTest, TooFewArgumentsAreRejectedWithTheCounts) {
  struct Case {
    const char* method;
    Json args;
    const char* message;
  } cases[] = {
      {"save_booking", Json::array({1, "a", "b", 3, "M", "9", "x", 100, "New"}),
       "save_booking() takes 10 arguments, 9 given"},
      {"open_slip", Json::array({Json::object()}), "open_slip() takes 2 arguments, 1 given"},
      {"get_history", Json::array({"2025-01-01"}), "get_history() takes 3 arguments, 1 given"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(api, c.method, c.args), c.message) << c.method;
  // An object is refused for its kind, in words of its own and not as a wrong count.
  EXPECT_EQ(failure_of(api, "padprint", Json::object()), "padprint: arguments must be an array");
}

// The four methods that never reject answer their own failure form when
// their call is refused, as they do for every other failure.
TEST_F(ApiTest, MethodsThatNeverRejectAnswerARefusedCallWithTheirFailureForm) {
  // The form differs by method: login gives a bare "error" without the reason, two others an
  // object with status and message, and update_hospital_config a text that starts with "Error: ".
  // For download_excel the single empty list is itself one argument, hence "1 given".
  struct Case {
    const char* method;
    Json args;
    Json answer;
  } cases[] = {
      {"login", Json::array(), "error"},
      {"login", Json::object(), "error"},
      {"download_excel", Json::array({Json::array()}),
       {{"status", "error"}, {"message", "download_excel() takes 2 arguments, 1 given"}}},
      {"update_patient_details", Json::array(),
       {{"status", "error"}, {"message", "update_patient_details() takes 1 argument, 0 given"}}},
      {"update_hospital_config", Json("x"), "Error: update_hospital_config: arguments must be an array"},
  };
  for (const auto& c : cases) {
    const Json answer = api.call(c.method, c.args);
    EXPECT_EQ(answer.dump(), c.answer.dump()) << c.method;  // key order too
  }
  // The bridge's own refusals take the same road.
  EXPECT_EQ(Api::refuse("login", "login: the call cannot be read"), Json("error"));
  EXPECT_EQ(Api::refuse("update_hospital_config", "r"), Json("Error: r"));
  // For a method outside those four, refuse throws. The try block is written out so that the
  // message can be checked too: it must come through unchanged.
  try {
    Api::refuse("get_history", "get_history: the call cannot be read");
    ADD_FAILURE() << "get_history's refusal did not reject";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "get_history: the call cannot be read");
  }
  EXPECT_THROW(Api::refuse("no_such_method", "r"), Error);
}

TEST_F(ApiTest, CloseWindowDestroysTheMainWindowAndAnswersNull) {
  EXPECT_EQ(api.call("close_window", Json::array()), Json(nullptr));
  EXPECT_EQ(shell.destroyed, 1);
  // Extra arguments are ignored.
  EXPECT_EQ(api.call("close_window", Json::array({1, 2})), Json(nullptr));
  // The count adds up over both calls, so a call with extra arguments still reached the shell.
  EXPECT_EQ(shell.destroyed, 2);
}

TEST_F(ApiTest, ScreensAreTheShellsListAsItIsNow) {
  auto first = display_screen_info(shell);
  // A fatal check, since the lines below index into the list and would read past the end of a
  // shorter one.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].width, 1920);
  EXPECT_EQ(first[1].height, 1024);
  // The shell's list changes between the two calls; a list kept from the first call would still
  // hold two screens.
  shell.screen_list = {{800, 600}};
  auto second = display_screen_info(shell);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].width, 800);
}

}  // namespace
}  // namespace velmora
