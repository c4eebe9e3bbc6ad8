// The same cases on the desk's own SQLite file and on the shared register:
// every operation answers the same (values, their types, key orders), fails
// in the same cases, and leaves the same bookings behind.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "common/clock.h"
#include "store/booking_store.h"
#include "store/pg/pg_register.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace velmora::testing {
namespace {

// Plays a table of cases through two implementations of Register and compares what comes back,
// with no expected values written down: a case passes when both engines agree. For each case the
// test opens a new SQLite store and a new PostgreSQL database, and play() takes each through the
// same steps: arrange, act, one more booking, then a read of the bookings. A Desk hands the
// register and a settable clock to the case's lambdas, so both runs see the same dates and times.
// The results are kept as text in an Outcome, and the test at the end compares the two field by
// field.
LocalTime day(int y, int m, int d) { return LocalTime{y, m, d, 10, 30, 0}; }

// Holds references and owns nothing: the register and the clock must outlive it, as they do inside
// play(). The clock is set through the reference, so a date chosen in arrange still holds in act.
struct Desk {
  Register& r;
  FixedClock& clock;
  // Only the date moves. The time stays 10:30:00, so bookings made on one day through this share
  // the same time, and their order in an answer cannot come from the clock.
  void on(int y, int m, int d) { clock.set(day(y, m, d)); }
  // The parameters are Json rather than text and numbers so that a case can pass a value of the
  // wrong kind, such as null, a bool or an object. The fee comes before the age here, while
  // save_booking takes the age first.
  void book(const Json& phid, const Json& name = "Asha Rao", const Json& drname = "Dr. Mehta",
            const Json& mobile = "9876543210", const Json& fee = 300, const Json& age = 34) {
    save_booking(r, clock, phid, name, "Ravi Rao", age, "Female", mobile, "12 Lake Road", fee, "New", drname);
  }
};

// A complete visit for book_visit. Cases that need an incomplete one erase a member from the
// result. The patient is the same as in Desk::book, but the doctor, the fee and the payment mode
// are this function's own.
Json visit(const Json& phid, const Json& drname = "Dr. Rao", const Json& fee = 500, const Json& pay_mode = "Cash",
           const Json& name = "Asha Rao") {
  return Json{{"phid", phid},    {"P_name", name},       {"fathername", "Ravi Rao"},    {"P_age", 34},
              {"gender", "Female"}, {"P_mobile", "9876543210"}, {"P_address", "12 Lake Road"}, {"conslt_fee", fee},
              {"p_type", "New"},   {"drname", drname},      {"pay_mode", pay_mode}};
}

// Every value but the PHID differs from the defaults of Desk::book (age 35 against 34, fee 150
// against 300, "F" against "Female"), so a field that an update left alone can be told from one it
// wrote.
Json details(const Json& phid) {
  return Json{{"pname", "Asha R. Rao"}, {"pfhname", "Ravi R. Rao"}, {"age", 35},         {"gender", "F"},
              {"mobile", "9000000001"}, {"ptype", "Follow-up"},     {"conslt_fee", 150}, {"phid", phid}};
}

// One row of the table. An exception thrown in act is an outcome to compare, but one thrown in
// arrange leaves play() and fails the test, so arrange may hold only steps that succeed on both
// engines.
struct Case {
  const char* name;
  std::function<void(Desk&)> arrange;
  std::function<Json(Desk&)> act;
  // Whether a failure's message is the program's own (the same on both);
  // otherwise each engine words it itself.
  bool same_message = false;
};

void nothing(Desk&) {}

// Cases do not depend on each other or on their order, since each starts on empty registers. The
// clock stands at 2025-03-07 10:30 when arrange begins.
const Case kCases[] = {
    {"EmptyRegister", nothing,
     [](Desk& d) {
       return Json::array({get_phid_info(d.r, 5), mobile_history(d.r, "9876543210"),
                           get_history(d.r, "0000-01-01", "9999-12-31", "all"), generate_phid(d.r)});
     }},
    {"BookingLookups", [](Desk& d) { d.book(4); },
     [](Desk& d) {
       return Json::array({get_phid_info(d.r, 4), mobile_history(d.r, "9876543210"),
                           get_history(d.r, "2025-03-07", "2025-03-07", "Dr. Mehta"), generate_phid(d.r)});
     }},
    {"LatestRecordAndVisitsNewestFirst",
     [](Desk& d) {
       d.on(2025, 3, 5);
       d.book(4, "Asha");
       d.on(2025, 3, 6);
       d.book(4, "Asha R.", "Dr. Iyer");
       d.on(2025, 3, 7);
       d.book(4, "Asha R. Rao");
     },
     [](Desk& d) { return get_phid_info(d.r, 4); }},
    {"NumericTextPhidIsTheNumber", [](Desk& d) { d.book("13"); },
     [](Desk& d) { return Json::array({get_phid_info(d.r, 13), get_phid_info(d.r, "13"), get_phid_info(d.r, 13.0)}); }},
    {"PhidTextStaysText", [](Desk& d) { d.book("PH-8"); },
     [](Desk& d) { return Json::array({get_phid_info(d.r, "PH-8"), get_phid_info(d.r, 8)}); }},
    {"PhidOddForms",
     [](Desk& d) {
       // Six forms of PHID: a fraction, numeric text with a decimal point, with spaces and with an
       // exponent, a bool, and the largest signed 64-bit integer. The lookups in act then show
       // whether "3.0" answers to 3, true to 1 and "1e3" to 1000.
       d.book(7.5);
       d.book("3.0");
       d.book(" 12 ");
       d.book(true);
       d.book(9223372036854775807LL);
       d.book("1e3");
     },
     [](Desk& d) {
       return Json::array({get_history(d.r, "2025-03-07", "2025-03-07", "all"), get_phid_info(d.r, 7.5)["found"],
                           get_phid_info(d.r, 3)["found"], get_phid_info(d.r, 1)["found"],
                           get_phid_info(d.r, 1000)["found"]});
     }},
    {"AgeAndFeeTypes",
     [](Desk& d) {
       // The last two arguments are the fee and then the age, so this row has fee 299.75 and age
       // 34.5. The rows below put whole-number text, plain words, bools, nulls, a huge number and
       // negative values in the same two columns.
       d.book(1, "A", "Dr. Mehta", "1", 299.75, 34.5);
       d.book(2, "B", "Dr. Mehta", "2", "300", "41");
       d.book(3, "C", "Dr. Mehta", "3", "free", "forty");
       d.book(4, "D", "Dr. Mehta", "4", false, true);
       d.book(5, "E", "Dr. Mehta", "5", nullptr, nullptr);
       d.book(6, "F", "Dr. Mehta", "6", 1e300, "2.50");
       d.book(7, "G", "Dr. Mehta", "7", -0.1, "-3");
     },
     [](Desk& d) { return get_history(d.r, "2025-03-07", "2025-03-07", "all"); }},
    {"TextColumnsTakeNumbersAsText",
     [](Desk& d) {
       // The mobile goes in as a number and is looked up below both as a number and as text, which
       // shows whether the two forms mean the same stored value.
       d.book(1, 42, "Dr. Mehta", 9876543210LL);
       d.book(2, 1.5, 7, 98.25);
       d.book(3, "Meena", "Dr. Mehta", 1e20);
     },
     [](Desk& d) {
       return Json::array({get_history(d.r, "2025-03-07", "2025-03-07", "all"), mobile_history(d.r, 9876543210LL),
                           mobile_history(d.r, "9876543210"), mobile_history(d.r, 98.25),
                           get_history(d.r, "2025-03-07", "2025-03-07", 7)});
     }},
    {"TextAsItIs",
     [](Desk& d) {
       d.book(1, "आशा राव", "डॉ. मेहता");
       d.book(2, "Zoë \"Z\" O'Neil\\", "Dr. 😀", "+91 98765 43210");
       d.book(3, "", "", "");
     },
     [](Desk& d) {
       return Json::array({get_history(d.r, "2025-03-07", "2025-03-07", "all"),
                           get_history(d.r, "2025-03-07", "2025-03-07", "डॉ. मेहता"), mobile_history(d.r, "")});
     }},
    {"Placeholder", [](Desk& d) { savedumybooking(d.r, 7, "Meena", 30, "Female"); },
     [](Desk& d) {
       // A placeholder carries an empty date, so the blank range is what asks for it in the
       // history.
       return Json::array({get_phid_info(d.r, 7), get_history(d.r, "", "", "all"), mobile_history(d.r, ""),
                           generate_phid(d.r)});
     }},
    {"PlaceholderTypes", [](Desk& d) { savedumybooking(d.r, "8", 42, "30", nullptr); },
     [](Desk& d) { return get_history(d.r, "", "", "all"); }},
    {"SecondPlaceholderRejected", [](Desk& d) { savedumybooking(d.r, 7, "Meena", 30, "Female"); },
     [](Desk& d) {
       savedumybooking(d.r, 7, "Meena K", 31, "Female");
       // Reached only if the call above did not throw. The answer is then "true" instead of
       // "failed", so an engine that accepts the write differs from one that refuses it.
       return Json(true);
     },
     true},
    {"BookingAfterPlaceholder",
     [](Desk& d) {
       // The unique key is the PHID together with the date. The placeholder has an empty date and
       // the booking has 2025-03-07, so the two records of PHID 7 stand side by side.
       savedumybooking(d.r, 7, "Meena", 30, "Female");
       d.book(7, "Meena K");
     },
     [](Desk& d) { return get_phid_info(d.r, 7); }},
    {"SecondBookingOfTheDayRejected", [](Desk& d) { d.book(5); },
     [](Desk& d) {
       d.book(5, "Other");
       return Json(true);
     },
     true},
    {"SameNumberOtherDayAccepted",
     [](Desk& d) {
       d.book(5);
       d.on(2025, 3, 8);
       d.book(5, "Other");
     },
     [](Desk& d) { return get_phid_info(d.r, 5); }},
    {"NullNameRejected", nothing,
     [](Desk& d) {
       d.book(5, nullptr);
       return Json(true);
     },
     true},
    {"NullPhidRejected", nothing,
     [](Desk& d) {
       d.book(nullptr);
       return Json(true);
     },
     true},
    {"ObjectCannotBeBound", nothing,
     [](Desk& d) {
       d.book(5, Json::object({{"n", 1}}));
       return Json(true);
     },
     true},
    {"ArrayCannotBeLookedUp", [](Desk& d) { d.book(5); },
     [](Desk& d) { return mobile_history(d.r, Json::array({1})); }, true},
    {"TooLargeForTheDatabase", nothing,
     [](Desk& d) {
       // This is 2^64 - 1, beyond the signed 64-bit maximum of 9223372036854775807 that
       // PhidOddForms books.
       d.book(18446744073709551615ULL);
       return Json(true);
     },
     true},
    {"UpdateTodaysBookingOnly",
     [](Desk& d) {
       // PHID 5 gets a booking on each of two days and PHID 6 one on the second. The update runs
       // with the clock on 7 March, so a change to the booking of the 6th shows in the answer, and
       // a change to PHID 6 shows in the bookings read afterwards.
       d.on(2025, 3, 6);
       d.book(5);
       d.on(2025, 3, 7);
       d.book(5);
       d.book(6, "Other");
     },
     [](Desk& d) {
       update_patient_details(d.r, d.clock, details("5"));
       return get_phid_info(d.r, 5);
     }},
    {"UpdateTypes", [](Desk& d) { d.book(5); },
     [](Desk& d) {
       // The PHID is sent as 5.0 though the booking was made with 5, so the update has to match
       // across number types before the mixed value types below matter.
       Json data = details(5.0);
       data["age"] = "36";
       data["conslt_fee"] = 12.5;
       data["mobile"] = 9000000002LL;
       data["ptype"] = nullptr;
       update_patient_details(d.r, d.clock, data);
       return get_history(d.r, "2025-03-07", "2025-03-07", "all");
     }},
    {"UpdateWithoutBookingToday", [](Desk& d) { savedumybooking(d.r, 5, "Meena", 30, "Female"); },
     [](Desk& d) {
       // The only record of PHID 5 is a placeholder with an empty date, so nothing is dated today.
       // The answer shows whether the placeholder was touched.
       update_patient_details(d.r, d.clock, details(5));
       return get_phid_info(d.r, 5);
     }},
    {"UpdateMissingMember", [](Desk& d) { d.book(5); },
     [](Desk& d) {
       Json data = details(5);
       // A member that is absent is a different input from one that is null, which UpdateTypes
       // sends for the same key.
       data.erase("ptype");
       update_patient_details(d.r, d.clock, data);
       return Json(true);
     },
     true},
    {"UpdateNotAnObject", nothing,
     [](Desk& d) {
       update_patient_details(d.r, d.clock, Json::array({1}));
       return Json(true);
     },
     true},
    {"UpdateNullNameRejected", [](Desk& d) { d.book(5); },
     [](Desk& d) {
       Json data = details(5);
       data["pname"] = nullptr;
       update_patient_details(d.r, d.clock, data);
       return Json(true);
     },
     true},
    {"FeeHistoryRanges",
     [](Desk& d) {
       savedumybooking(d.r, 9, "Meena", 30, "Female");
       d.on(2025, 3, 6);
       d.book(1, "A", "Dr. Mehta");
       d.on(2025, 3, 7);
       d.book(2, "B", "Dr. Iyer");
       d.book(3, "C", "Dr. Mehta");
       d.on(2025, 3, 8);
       d.book(4, "D", "Dr. Mehta");
       d.on(2025, 12, 31);
       d.book(5, "E", "Dr. Iyer");
     },
     [](Desk& d) {
       Json out = Json::array();
       // Each row is from, to and doctor. The dates probe text order: "2025-03" sorts before
       // "2025-03-06", and "2025-03-07z" sorts after "2025-03-07" but before "2025-03-08". Other
       // rows reverse the range, leave an end blank, or pass numbers and nulls.
       const Json ranges[][3] = {
           {"2025-03-06", "2025-03-08", "all"}, {"2025-03-07", "2025-03-07", "ALL"},
           {"2025-03-01", "2025-03-31", "Dr. Mehta"}, {"2025-03-08", "2025-03-06", "all"},
           {"", "2025-03-07", "all"}, {"2025-03", "2025-03-07z", "all"},
           {0, "2025-03-07", "all"}, {"2025-03-07", 99999999, "all"},
           {nullptr, "2025-03-07", "all"}, {"2025-03-07", nullptr, "all"},
           {"2025-03-07", "2025-03-07", nullptr}, {20250306, 20250308, "all"},
           {"", "", "all"}, {"0", "9", "all"},
       };
       for (const auto& r : ranges) {
         Json phids = Json::array();
         // Keeps just the PHIDs, in the order returned, so a difference between the engines reads
         // as a short list per range. The loop's r is a row of ranges and hides no register, which
         // is reached as d.r.
         for (const auto& row : get_history(d.r, r[0], r[1], r[2])) phids.push_back(row["phid"]);
         out.push_back(phids);
       }
       return out;
     }},
    // The desk's ledger.
    {"VisitBookedWithItsModeAndTime", nothing,
     [](Desk& d) {
       // The elements of a braced list are evaluated from left to right, so the three visits are
       // booked before day_bookings and doctors read them back. Moving the reads forward would
       // change the answer.
       return Json::array({d.r.book_visit(d.clock, visit(12, "Dr. Rao", 500, "Online")),
                           d.r.book_visit(d.clock, visit("13", "Dr. Iyer", "300", "UPI", 42)),
                           d.r.book_visit(d.clock, visit(14.5, nullptr, "free", "Card", "आशा")),
                           d.r.day_bookings("2025-03-07"), d.r.doctors()});
     }},
    {"VisitSecondOfTheDayRefused", [](Desk& d) { d.r.book_visit(d.clock, visit(12)); },
     [](Desk& d) { return d.r.book_visit(d.clock, visit(12, "Dr. Sen")); }, true},
    {"VisitAfterSaveBookingRefused", [](Desk& d) { d.book(12); },
     [](Desk& d) { return d.r.book_visit(d.clock, visit(12)); }, true},
    {"VisitWithoutModeRefused", nothing, [](Desk& d) { return d.r.book_visit(d.clock, visit(12, "Dr. Rao", 500, "")); },
     true},
    {"VisitMissingMemberRefused", nothing,
     [](Desk& d) {
       Json v = visit(12);
       v.erase("gender");
       return d.r.book_visit(d.clock, v);
     },
     true},
    {"VisitNullNameRefused", nothing,
     [](Desk& d) { return d.r.book_visit(d.clock, visit(12, "Dr. Rao", 500, "Cash", nullptr)); }, true},
    {"VisitDoctorOfAListedFormRefused", [](Desk& d) { d.r.book_visit(d.clock, visit(12, "Dr. Rao")); },
     [](Desk& d) { return d.r.book_visit(d.clock, visit(13, "Dr Rao")); }, true},
    {"DayBookingsOfEachKind",
     [](Desk& d) {
       d.on(2025, 3, 6);
       d.r.book_visit(d.clock, visit(1, "Dr. Rao", 500, "Cash"));
       d.on(2025, 3, 7);
       d.book(2);
       savedumybooking(d.r, 7, "Meena", 30, "Female");
       d.r.book_visit(d.clock, visit(3, "Dr. Iyer", 250, "Card"));
     },
     [](Desk& d) {
       // Besides the two days with bookings, this asks for the placeholder's empty date, a day
       // without bookings, a date given as a number, and null.
       return Json::array({d.r.day_bookings("2025-03-07"), d.r.day_bookings("2025-03-06"), d.r.day_bookings(""),
                           d.r.day_bookings("2025-01-01"), d.r.day_bookings(20250307), d.r.day_bookings(nullptr)});
     }},
    {"DoctorsList",
     [](Desk& d) {
       // The names mix upper case, lower case, an accented letter and Devanagari, so the order of
       // the doctors list is tested along with its values. The visit at the end names a doctor who
       // was not saved beforehand.
       d.r.save_doctor(Json{{"name", "Dr. Rao"}, {"degree", "MBBS"}, {"usual_fee", 500}});
       d.r.save_doctor(Json{{"name", "dr. ahuja"}});
       d.r.save_doctor(Json{{"name", "Émile Roy"}, {"usual_fee", "350"}, {"active", false}});
       d.r.save_doctor(Json{{"name", "डॉ. मेहता"}, {"degree", "MD"}});
       d.r.book_visit(d.clock, visit(1, "Dr. Sen", "abc"));
     },
     [](Desk& d) {
       return Json::array({d.r.save_doctor(Json{{"name", "Dr. Rao"}, {"degree", "MD"}, {"usual_fee", nullptr},
                                                {"active", false}}),
                           d.r.doctors()});
     }},
    {"DoctorOfAListedFormRefused", [](Desk& d) { d.r.save_doctor(Json{{"name", "Dr. Rao"}}); },
     [](Desk& d) { return d.r.save_doctor(Json{{"name", "Dr Rao"}}); }, true},
    {"DoctorFeeNotWholeRefused", nothing,
     [](Desk& d) { return d.r.save_doctor(Json{{"name", "Dr. Rao"}, {"usual_fee", "five hundred"}}); }, true},
    {"DoctorWithoutNameRefused", nothing, [](Desk& d) { return d.r.save_doctor(Json{{"degree", "MD"}}); }, true},
    {"CorrectionsKept",
     [](Desk& d) {
       d.r.book_visit(d.clock, visit(5, "Dr. Rao", 500, "Cash"));
       d.book(6);
     },
     [](Desk& d) {
       // Moves the time from 10:30:00 to 11:15:05, so a time taken during a correction can be told
       // from the time of the booking.
       d.clock.set(LocalTime{2025, 3, 7, 11, 15, 5});
       const bool first = d.r.correct_booking(
           d.clock, Json{{"phid", 5}, {"drname", "Dr. Iyer"}, {"conslt_fee", "650"}, {"p_type", "Follow-up"},
                         {"pay_mode", "UPI"}});
       const bool second = d.r.correct_booking(d.clock, Json{{"phid", "6"}, {"pay_mode", "Card"}, {"conslt_fee", 12.5}});
       // Sends the doctor the first correction already set, so nothing is left to change. The next
       // call names PHID 99, which has no booking.
       const bool unchanged = d.r.correct_booking(d.clock, Json{{"phid", 5}, {"drname", "Dr. Iyer"}});
       const bool none = d.r.correct_booking(d.clock, Json{{"phid", 99}, {"pay_mode", "Cash"}});
       return Json::array({first, second, unchanged, none, d.r.day_bookings("2025-03-07"), d.r.doctors()});
     }},
    {"CorrectionOfAnotherDaysBooking",
     [](Desk& d) {
       d.on(2025, 3, 6);
       d.r.book_visit(d.clock, visit(5));
     },
     [](Desk& d) {
       d.on(2025, 3, 7);
       return Json::array({d.r.correct_booking(d.clock, Json{{"phid", 5}, {"conslt_fee", 900}}),
                           d.r.day_bookings("2025-03-06")});
     }},
    {"CorrectionOfNothingRefused", [](Desk& d) { d.r.book_visit(d.clock, visit(5)); },
     [](Desk& d) { return Json(d.r.correct_booking(d.clock, Json{{"phid", 5}})); }, true},
    {"CorrectionToAListedFormRefused",
     [](Desk& d) {
       // Both doctors are in use before the correction, which sends a fee of 1 together with the
       // name "Dr Rao". The bookings read afterwards show whether any part of it was applied.
       d.r.book_visit(d.clock, visit(5, "Dr. Rao"));
       d.r.book_visit(d.clock, visit(6, "Dr. Iyer"));
     },
     [](Desk& d) { return Json(d.r.correct_booking(d.clock, Json{{"phid", 6}, {"conslt_fee", 1}, {"drname", "Dr Rao"}})); },
     true},
    {"CorrectionNullNameRefused", [](Desk& d) { d.r.book_visit(d.clock, visit(5)); },
     [](Desk& d) { return Json(d.r.correct_booking(d.clock, Json{{"phid", 5}, {"pay_mode", nullptr}})); }, true},
    // Name search.
    {"NamesFoundInEveryScript",
     [](Desk& d) {
       d.on(2025, 3, 5);
       d.book(1, "José María Müller");
       d.book(2, "आशा राव");
       d.book(3, "Zoë O'Neil");
       d.on(2025, 3, 6);
       d.book(1, "Jose Maria Muller", "Dr. Iyer");
       d.book(4, "ASHA Rao");
       // The name has two spaces between its words, while the query "आशा दे" has one.
       savedumybooking(d.r, 9, "आशा  देवी", 30, "Female");
       d.on(2025, 3, 7);
       d.book(5, "Asha_Rao 100%");
       d.r.book_visit(d.clock, visit(6, "Dr. Rao", 500, "Cash", "Ǆemal İnce"));
       d.book(8, "Back\\slash E'Quote'");
     },
     [](Desk& d) {
       Json out = Json::array();
       // "%", "_" and "\" have a meaning in SQL LIKE patterns. Taken literally, "sha_" is found in
       // "Asha_Rao 100%" but not in "ASHA Rao"; as a pattern that ignores case it would match
       // both. The quoted entries do the same for SQL text, and the last two are empty and blank.
       for (const char* q : {"josé", "MARÍA MÜ", "आशा", "राव", "आशा दे", "asha", "sha_", "100%", "%", "_", "o'n",
                             "a", "ra", "ǆe", "dže", "i̇nce", "k\\s", "\\", "e'q", "' OR ''='", "nobody", "", "   "})
         out.push_back(find_patients(d.r, q));
       return out;
     }},
    {"NameSearchAtMostFiftyNewestFirst",
     [](Desk& d) {
       // Sixty patients share the word "Kiran", more than the fifty a search gives. "Kiran 5"
       // stays below that, with eleven names: 5 and 50 to 59. The later booking of PHID 3 is on
       // the next day, so it is the newest.
       for (int i = 1; i <= 60; ++i) d.book(i, "Kiran " + std::to_string(i));
       d.on(2025, 3, 8);
       d.book(3, "Kiran Three");
     },
     [](Desk& d) { return Json::array({find_patients(d.r, "kiran"), find_patients(d.r, "Kiran 5")}); }},
    {"NameSearchAfterCorrections",
     [](Desk& d) {
       d.book(5, "Meena Kumari");
       d.r.book_visit(d.clock, visit(6, "Dr. Rao", 500, "Cash", "Meena Devi"));
     },
     [](Desk& d) {
       Json data = details(5);
       // Renames PHID 5 but keeps the surname, so "meena" should lose it, "sunita" gain it and
       // "kumari" still find it. The correction of PHID 6 changes just the fee, and its name must
       // stay searchable.
       data["pname"] = "Sunita Kumari";
       update_patient_details(d.r, d.clock, data);
       d.r.correct_booking(d.clock, Json{{"phid", 6}, {"conslt_fee", 600}});
       return Json::array({find_patients(d.r, "meena"), find_patients(d.r, "sunita"), find_patients(d.r, "kumari")});
     }},
    {"NameSearchOfNotText", nothing, [](Desk& d) { return find_patients(d.r, 5); }, true},
    {"MobileHistoryNewestFirst",
     [](Desk& d) {
       d.book(1, "A", "Dr. Mehta", "9000000001");
       savedumybooking(d.r, 7, "Meena", 30, "Female");
       d.book(2, "B", "Dr. Mehta", "9000000001");
       d.on(2025, 3, 8);
       d.book(1, "A", "Dr. Mehta", "9000000001");
     },
     [](Desk& d) { return Json::array({mobile_history(d.r, "9000000001"), mobile_history(d.r, nullptr)}); }},
};

// What an engine made of one case: the answer (or that it failed, and with
// which message), and every booking afterwards as the fee history gives it.
struct Outcome {
  // The JSON text of the answer, or the bare word failed. An answer that is itself the text
  // "failed" would carry quotes in JSON, so the two cannot be confused.
  std::string answer;
  std::string message;
  std::string bookings;
};

// Runs one case on one register, which must be empty. It makes its own clock, so dates moved in
// the first run do not carry into the second.
Outcome play(const Case& c, Register& r) {
  FixedClock clock{day(2025, 3, 7)};
  Desk d{r, clock};
  c.arrange(d);
  Outcome o;
  try {
    // Comparing the dumped text keeps value types apart: 5, 5.0 and "5" are written differently.
    // The dump is inside the try, so a failure while writing the text also counts as the case
    // failing.
    o.answer = c.act(d).dump();
  } catch (const std::exception& e) {
    o.answer = "failed";
    o.message = e.what();
  }
  // Whatever happened, the register takes the next booking.
  d.on(2030, 1, 1);
  // PHID 999 on a date in 2030 is used by no case, so it cannot collide with a booking already
  // made. It is outside the try: if a failed call left the register unable to write, the exception
  // ends the test.
  d.book(999);
  // The range starts at the empty text so that placeholders, whose date is empty, are included
  // with the dated bookings.
  o.bookings = get_history(r, "", "9999-12-31", "all").dump();
  return o;
}

TEST(SharedRegisterConformance, SameAnswersAsTheDesksOwnFile) {
  PgServer& server = shared_pg_server();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Declared before the store, so it is destroyed after it and the store is gone before its
    // folder is.
    TempDir dir;
    BookingStore file(dir / "Hospital_data_DB.db");
    const Outcome own = play(c, file);
    // The server is shared between cases, but each case gets a database of its own, so no booking
    // carries over.
    PgRegister shared(parse_register_settings(server.settings(server.create_database())));
    const Outcome theirs = play(c, shared);
    EXPECT_EQ(theirs.answer, own.answer) << own.message << " / " << theirs.message;
    // If neither engine failed, both messages are empty and this still holds; the answers above
    // are what show a call that was accepted.
    if (c.same_message) {
      EXPECT_EQ(theirs.message, own.message);
    }
    // Checked for failed cases too, where it catches a refused write that left something behind on
    // one engine but not on the other.
    EXPECT_EQ(theirs.bookings, own.bookings);
  }
}

}  // namespace
}  // namespace velmora::testing
