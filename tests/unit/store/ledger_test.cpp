// The desk's ledger beside the bookings on the desk's own file: payment
// modes and booking times, the doctors' list, corrections of today's booking.
#include <gtest/gtest.h>

#include "common/errors.h"
#include "store/desk_ledger.h"
#include "support/booking_desk.h"

namespace velmora {
namespace {

using testing::Desk;

// Builds one booking form for a fixed patient, leaving only the fields under test to vary. They
// are Json rather than typed values so a test can send what a form might: a number or text as the
// fee, null or "" as the mode.
Json visit(const Json& phid, const Json& drname, const Json& fee, const Json& pay_mode, const Json& btype = "New") {
  return Json{{"phid", phid},          {"P_name", "Asha Rao"},  {"fathername", "Ravi Rao"},
              {"P_age", 34},           {"gender", "Female"},    {"P_mobile", "9876543210"},
              {"P_address", "12 Lake Road"}, {"conslt_fee", fee}, {"p_type", btype},
              {"drname", drname},      {"pay_mode", pay_mode}};
}

// Returns the message of what f throws, so a test can compare the whole text. A call that goes
// through gives "(no failure)", which matches no expected message, so a refusal that does not
// happen fails the comparison too.
std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

struct LedgerTest : ::testing::Test {
  Desk desk;
  // Looks the store up at each call, so it follows desk.store when a test replaces it. It must not
  // be called while desk.store is empty.
  Register& reg() { return *desk.store; }
};

TEST_F(LedgerTest, AVisitIsBookedWithItsPaymentModeAndTime) {
  // One-digit hour and minute show the zero padding: 9, 5, 42 must come back as "09:05:42".
  desk.clock.set({2025, 3, 7, 9, 5, 42});
  const Json stored = reg().book_visit(desk.clock, visit_of(visit(12, "Dr. Rao", 500, "Online")));
  EXPECT_EQ(stored, (Json{{"uhid", 1},      {"phid", 12},        {"date", "2025-03-07"},   {"name", "Asha Rao"},
                          {"fathername", "Ravi Rao"}, {"age", 34}, {"gender", "Female"}, {"address", "12 Lake Road"},
                          {"mob", "9876543210"}, {"drname", "Dr. Rao"}, {"btype", "New"}, {"fee", 500},
                          {"time", "09:05:42"}, {"pay_mode", "Online"}, {"corrections", Json::array()}}));
  // The bookings table holds the booking in its own columns, and the fee
  // history row is the one save_booking's booking gives.
  ASSERT_EQ(desk.count(), 1);
  EXPECT_EQ(desk.table()[0]["drname"], "Dr. Rao");
  const Json history = get_history(reg(), "2025-03-07", "2025-03-07", "all");
  ASSERT_EQ(history.size(), 1u);
  // The stored booking above has 15 keys; the history row lacks uhid, time, pay_mode and
  // corrections, which leaves 11.
  EXPECT_EQ(history[0].size(), 11u);
  EXPECT_FALSE(history[0].contains("pay_mode"));
}

TEST_F(LedgerTest, AVisitThatFailsLeavesNothingBehind) {
  // The booking the cases run into: the first repeats its phid on the same day, and the last names
  // its doctor without the dot.
  reg().book_visit(desk.clock, visit_of(visit(12, "Dr. Rao", 500, "Cash")));
  struct Case {
    Json visit;
    const char* message;
  } cases[] = {
      {visit(12, "Dr. Mehta", 300, "Cash"), "UNIQUE constraint failed: bookings.phid, bookings.bdate"},
      {visit(13, "Dr. Mehta", 300, ""), "pay_mode must be the name of a payment mode, not \"\""},
      {visit(13, "Dr. Mehta", 300, nullptr), "pay_mode must be the name of a payment mode, not null"},
      {Json{{"phid", 13}}, "'P_name'"},
      {visit(13, "Dr Rao", 300, "Cash"), "Same as Dr. Rao"},
  };
  // visit_of runs inside the lambda, so a form refused while being converted is caught just like
  // one refused by book_visit.
  for (const auto& c : cases)
    EXPECT_EQ(failure([&] { reg().book_visit(desk.clock, visit_of(c.visit)); }), c.message) << c.visit.dump();
  EXPECT_EQ(desk.count(), 1);
  EXPECT_EQ(reg().day_bookings("2025-03-07").size(), 1u);
  // The refused doctor and the one of the duplicate booking were not listed.
  EXPECT_EQ(reg().doctors(), Json::array({Json{{"name", "Dr. Rao"}, {"degree", ""}, {"usual_fee", 500},
                                               {"active", true}}}));
}

TEST_F(LedgerTest, ADaysBookingsCarryTimeAndModeOrNullWhenSavedWithout) {
  reg().book_visit(desk.clock, visit_of(visit(1, "Dr. Rao", 500, "Cash")));
  desk.book(2);  // save_booking: no mode, no time
  // Moves the clock on so that the third booking falls outside the day asked for below.
  desk.on(2025, 3, 8);
  reg().book_visit(desk.clock, visit_of(visit(3, "Dr. Rao", 500, "Card")));
  const Json day = reg().day_bookings("2025-03-07");
  ASSERT_EQ(day.size(), 2u);
  EXPECT_EQ(day[0]["uhid"], 1);
  EXPECT_EQ(day[0]["pay_mode"], "Cash");
  EXPECT_EQ(day[0]["time"], "10:30:00");
  EXPECT_EQ(day[1]["uhid"], 2);
  EXPECT_EQ(day[1]["pay_mode"], nullptr);
  EXPECT_EQ(day[1]["time"], nullptr);
  EXPECT_EQ(reg().day_bookings("2025-03-09"), Json::array());
}

TEST_F(LedgerTest, TheDoctorsListIsKeptAndRefusesANameOfAListedDoctorsFileForm) {
  // The fee is sent as the text "400" and comes back as the number 400; active, not sent, becomes
  // true.
  EXPECT_EQ(reg().save_doctor(Json{{"name", "Dr. Rao"}, {"degree", "MBBS"}, {"usual_fee", "400"}}),
            (Json{{"name", "Dr. Rao"}, {"degree", "MBBS"}, {"usual_fee", 400}, {"active", true}}));
  reg().save_doctor(Json{{"name", "Dr. Mehta"}, {"active", false}});
  // Saving a listed name again replaces its details.
  reg().save_doctor(Json{{"name", "Dr. Rao"}, {"degree", "MD"}, {"usual_fee", 600}});
  // The first three names differ from the listed "Dr. Rao" only in punctuation, underscore or
  // outer blanks. The identical name is no clash: it replaced the entry above.
  struct Case {
    Json doctor;
    const char* message;
  } refused[] = {
      {Json{{"name", "Dr Rao"}}, "Same as Dr. Rao"},
      {Json{{"name", "Dr_Rao"}}, "Same as Dr. Rao"},
      {Json{{"name", " Dr. Rao! "}}, "Same as Dr. Rao"},
      {Json{{"name", ""}}, "the doctor's name must be text that is not empty"},
      {Json{{"name", "Dr. Iyer"}, {"usual_fee", "12.5"}}, "the usual fee must be a whole number, not \"12.5\""},
      {Json{{"degree", "MD"}}, "'name'"},
  };
  // These run before the list is compared, so the comparison also shows that a refused doctor left
  // no entry.
  for (const auto& c : refused)
    EXPECT_EQ(failure([&] { reg().save_doctor(c.doctor); }), c.message) << c.doctor.dump();
  // A doctor typed anew at booking joins the list with the booking's fee.
  reg().book_visit(desk.clock, visit_of(visit(1, "Dr. Iyer", "350", "Cash")));
  // Saved as Rao, Mehta, Iyer but listed by name. Details never given read as "" for the degree
  // and null for the fee.
  const Json expected = Json::array({
      Json{{"name", "Dr. Iyer"}, {"degree", ""}, {"usual_fee", 350}, {"active", true}},
      Json{{"name", "Dr. Mehta"}, {"degree", ""}, {"usual_fee", nullptr}, {"active", false}},
      Json{{"name", "Dr. Rao"}, {"degree", "MD"}, {"usual_fee", 600}, {"active", true}},
  });
  EXPECT_EQ(reg().doctors(), expected);
  // The list is in the register, there after a restart.
  desk.store.reset();
  // The old store is closed first; assigning alone would open the new one while the old still held
  // the file.
  desk.store = std::make_unique<SqliteRegister>(desk.path);
  EXPECT_EQ(reg().doctors(), expected);
}

TEST_F(LedgerTest, ACorrectionChangesTodaysBookingAndKeepsOldAndNewValues) {
  reg().book_visit(desk.clock, visit_of(visit(1, "Dr. Rao", 500, "Cash")));
  desk.book(2);  // saved without a mode
  // Later than the booking's own time, so the corrections must carry the time of the change.
  desk.clock.set({2025, 3, 7, 11, 0, 5});
  EXPECT_TRUE(reg().correct_booking(desk.clock, Json{{"phid", 1}, {"drname", "Dr. Mehta"}, {"conslt_fee", "300"},
                                                     {"pay_mode", "Cash"}}));
  EXPECT_TRUE(reg().correct_booking(desk.clock, Json{{"phid", "2"}, {"pay_mode", "Online"}, {"p_type", "Old"}}));
  const Json day = reg().day_bookings("2025-03-07");
  EXPECT_EQ(day[0]["drname"], "Dr. Mehta");
  EXPECT_EQ(day[0]["fee"], 300);
  // An unchanged value (the mode) is no correction.
  EXPECT_EQ(day[0]["corrections"],
            Json::array({Json{{"field", "drname"}, {"old", "Dr. Rao"}, {"new", "Dr. Mehta"}, {"time", "2025-03-07 11:00:05"}},
                         Json{{"field", "conslt_fee"}, {"old", 500}, {"new", 300}, {"time", "2025-03-07 11:00:05"}}}));
  EXPECT_EQ(day[1]["pay_mode"], "Online");
  EXPECT_EQ(day[1]["btype"], "Old");
  // Correcting a booking saved without a time does not give it one.
  EXPECT_EQ(day[1]["time"], nullptr);
  // The request named pay_mode first, yet its entry is second: the order of entries does not
  // follow the request.
  EXPECT_EQ(day[1]["corrections"][1], (Json{{"field", "pay_mode"}, {"old", nullptr}, {"new", "Online"},
                                             {"time", "2025-03-07 11:00:05"}}));
  EXPECT_EQ(desk.table()[0]["drname"], "Dr. Mehta");
  // The doctor named in the correction is on the list.
  EXPECT_EQ(reg().doctors()[0]["name"], "Dr. Mehta");
}

TEST_F(LedgerTest, ACorrectionFindsOnlyTodaysBooking) {
  reg().book_visit(desk.clock, visit_of(visit(1, "Dr. Rao", 500, "Cash")));
  reg().save_placeholder({2, "Asha", 30, "Female"});
  desk.on(2025, 3, 8);
  // Patient 1 has a booking, but from the day before, and patient 2 has only a placeholder. Both
  // get false, not an exception.
  EXPECT_FALSE(reg().correct_booking(desk.clock, Json{{"phid", 1}, {"conslt_fee", 0}}));
  EXPECT_FALSE(reg().correct_booking(desk.clock, Json{{"phid", 2}, {"conslt_fee", 0}}));
  // Patient 1 has no booking today either, yet this throws instead of answering false: a request
  // without any field to correct is an error whether or not a booking exists.
  EXPECT_EQ(failure([&] { reg().correct_booking(desk.clock, Json{{"phid", 1}}); }),
            "nothing to correct: name drname, conslt_fee, p_type or pay_mode");
  EXPECT_EQ(failure([&] { reg().correct_booking(desk.clock, Json{{"drname", "x"}}); }), "'phid'");
  // The fee of 0 sent above did not reach the earlier day's booking.
  EXPECT_EQ(reg().day_bookings("2025-03-07")[0]["fee"], 500);
}

}  // namespace
}  // namespace velmora
