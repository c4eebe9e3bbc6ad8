// The ledger's bridge methods as a page calls them: a whole visit booked,
// the day's bookings read back, corrections answered by status objects.
#include <gtest/gtest.h>

#include "page_answers.h"

namespace velmora {
namespace {

using testing::PageDesk;

// Calls the ledger's methods through PageDesk, which sends them through the Api to one store, and
// reads the effect back with get_day_bookings and get_doctors. Refusals arrive in two ways:
// book_visit and save_doctor throw, which rejection() turns into text, while correct_booking
// answers an object with a status and a message. visit() fills in the patient's details and leaves
// open the values that the tests vary.
Json visit(const Json& phid, const Json& drname, const Json& fee, const Json& pay_mode) {
  return Json{{"phid", phid},      {"P_name", "Asha Rao"}, {"fathername", "Ravi Rao"},     {"P_age", 34},
              {"gender", "Female"}, {"P_mobile", "98765"}, {"P_address", "12 Lake Road"}, {"conslt_fee", fee},
              {"p_type", "New"},   {"drname", drname},     {"pay_mode", pay_mode}};
}

// Gives "(answered)" when nothing is thrown, so a call that should have been refused shows up as a
// mismatch instead of passing unnoticed.
std::string rejection(const PageDesk& d, const std::string& method, const Json& args) {
  try {
    d.call(method, args);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(answered)";
}

TEST(LedgerMethods, ABookedVisitIsReadBackWithTheDaysBookings) {
  PageDesk d;
  const Json stored = d.call("book_visit", Json::array({visit(5, "Dr. Rao", 500, "Online")}));
  EXPECT_EQ(stored["uhid"], 1);
  EXPECT_EQ(stored["time"], "10:30:00");
  // Booked through save_booking, which is given no payment mode. The day's list therefore holds
  // both kinds of booking, and this one reads back with a null pay_mode.
  d.book(6);
  const Json day = d.call("get_day_bookings", Json::array({"2025-03-07"}));
  ASSERT_EQ(day.size(), 2u);
  EXPECT_EQ(day[0], stored);
  EXPECT_EQ(day[1]["pay_mode"], nullptr);
  // The PHID is checked as save_booking checks it; a refusal reaches the page
  // as a rejection naming the method.
  EXPECT_EQ(rejection(d, "book_visit", Json::array({visit(1.5, "Dr. Rao", 500, "Cash")})),
            "book_visit: the PHID is not a whole number: 1.5");
  // PHID 7 is acceptable, so the doctor's name is what stops this visit: "Dr Rao" differs from the
  // listed "Dr. Rao" only by its full stop.
  EXPECT_EQ(rejection(d, "book_visit", Json::array({visit(7, "Dr Rao", 500, "Cash")})), "Same as Dr. Rao");
  // The one doctor is the first visit's. Neither the refused spelling nor the Dr. Mehta of the
  // save_booking call has been added.
  EXPECT_EQ(d.call("get_doctors", Json::array()).size(), 1u);
}

TEST(LedgerMethods, ACorrectionAnswersAStatusObject) {
  PageDesk d;
  d.call("book_visit", Json::array({visit(5, "Dr. Rao", 500, "Cash")}));
  // Only the first case changes anything. PHID 9 has no booking, and gets the same answer whether
  // sent as a number or as text; a missing phid is answered with the quoted key alone.
  struct Case {
    Json data;
    Json answer;
  } cases[] = {
      {Json{{"phid", 5}, {"drname", "Dr. Mehta"}},
       Json{{"status", "success"}, {"message", "Records updated in Local Database"}}},
      {Json{{"phid", 9}, {"conslt_fee", 100}}, Json{{"status", "error"}, {"message", "No booking of PHID 9 today"}}},
      {Json{{"phid", "9"}, {"conslt_fee", 100}}, Json{{"status", "error"}, {"message", "No booking of PHID 9 today"}}},
      {Json{{"conslt_fee", 100}}, Json{{"status", "error"}, {"message", "'phid'"}}},
      {Json{{"phid", 5}, {"pay_mode", ""}},
       Json{{"status", "error"}, {"message", "pay_mode must be the name of a payment mode, not \"\""}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(d.call("correct_booking", Json::array({c.data})), c.answer) << c.data.dump();
  // Read after all the cases, so the refused corrections must not have disturbed the accepted one.
  EXPECT_EQ(d.call("get_day_bookings", Json::array({"2025-03-07"}))[0]["drname"], "Dr. Mehta");
}

TEST(LedgerMethods, TheDoctorsListIsSavedAndListed) {
  PageDesk d;
  // A doctor saved with only a name and a degree is answered with a null usual_fee and active
  // true.
  EXPECT_EQ(d.call("save_doctor", Json::array({Json{{"name", "Dr. Rao"}, {"degree", "MBBS"}}})),
            (Json{{"name", "Dr. Rao"}, {"degree", "MBBS"}, {"usual_fee", nullptr}, {"active", true}}));
  EXPECT_EQ(rejection(d, "save_doctor", Json::array({Json{{"name", "Dr Rao"}}})), "Same as Dr. Rao");
  EXPECT_EQ(d.call("get_doctors", Json::array()),
            Json::array({Json{{"name", "Dr. Rao"}, {"degree", "MBBS"}, {"usual_fee", nullptr}, {"active", true}}}));
}

}  // namespace
}  // namespace velmora
