// The booking operations on small tables that show each rule: what each
// answers, in which order, and that a failure leaves the table as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "page_answers.h"

namespace velmora::testing {
namespace {

using Desk = PageDesk;

// Each of the seven values to correct differs from what book stores by default (age 35 against 34,
// fee 150 against 300), so a column that was not updated shows. The PHID is Json so that a test
// can pass 5 or the text "5".
Json details(const Json& phid) {
  return Json{{"pname", "Asha R. Rao"}, {"pfhname", "Ravi R. Rao"}, {"age", 35},         {"gender", "F"},
              {"mobile", "9000000001"}, {"ptype", "Follow-up"},     {"conslt_fee", 150}, {"phid", phid}};
}

// The object is taken by value, so the caller's stays whole and calls can be nested to drop
// several members.
Json without(Json data, const char* member) {
  data.erase(member);
  return data;
}

// The order of the rows is kept, so comparing the result checks the order of an answer as well as
// which bookings are in it.
Json phids(const Json& rows) {
  Json out = Json::array();
  for (const auto& r : rows) out.push_back(r["phid"]);
  return out;
}

// One row of the table below: arrange fills a new desk, act makes the one call under test, and
// expected holds its answer or its rejection.
struct EdgeCase {
  const char* name;
  std::function<void(Desk&)> arrange;
  std::function<Json(Desk&)> act;
  // The answer as JSON text (types count: 1 is not 1.0), or "throws " and
  // the rejection's message.
  std::string expected;
  // The table must be exactly as arrange left it.
  bool unchanged = false;
};

// The test calls arrange in every case, and calling an empty std::function would throw, so cases
// that start from an empty table pass this.
void nothing(Desk&) {}

const EdgeCase kCases[] = {
    // An empty table.
    {"EmptyNextPhidIsOne", nothing, [](Desk& d) { return d.call("generate_phid", Json::array()); }, "1"},
    {"EmptyLookupIsFoundFalseAlone", nothing, [](Desk& d) { return d.store->get_phid_info(5); }, R"({"found":false})"},
    {"EmptyMobileHistory", nothing, [](Desk& d) { return d.store->mobile_history("9876543210"); }, "[]"},
    {"EmptyFeeHistory", nothing, [](Desk& d) { return get_history(*d.store, "0000-01-01", "9999-12-31", "all"); }, "[]"},

    // A table holding only a placeholder booking of PHID 7.
    {"PlaceholderCountsForNextPhid",
     [](Desk& d) {
       // The placeholder carries PHID 7, the largest in the table, so the next number is 8
       // although no real booking exists.
       d.store->save_placeholder({7, "Meena", 30, "Female"});
     },
     [](Desk& d) { return d.call("generate_phid", Json::array()); }, "8"},
    {"PlaceholderLookup",
     [](Desk& d) {
       d.store->save_placeholder({7, "Meena", 30, "Female"});
     },
     [](Desk& d) { return d.store->get_phid_info(7); },
     R"({"found":true,"name":"Meena","age":30,"gender":"Female","father":"","mobile":"","address":"",)"
     R"("history":[{"phid":7,"date":"","name":"Meena","age":30,"fathername":"","drname":"","fee":0}]})"},
    {"SecondPlaceholderRejected",
     [](Desk& d) {
       d.store->save_placeholder({7, "Meena", 30, "Female"});
     },
     [](Desk& d) {
       // Both placeholders have the empty date, so the second repeats the pair (7, "") even though
       // its name and age differ.
       return d.call("savedumybooking", {7, "Meena K", 31, "Female"});
     },
     "throws UNIQUE constraint failed: bookings.phid, bookings.bdate", true},
    {"BookingAfterPlaceholder",
     [](Desk& d) {
       d.store->save_placeholder({7, "Meena", 30, "Female"});
     },
     [](Desk& d) {
       // The booking is dated 2025-03-07 and the placeholder "", so the two pairs differ and the
       // table ends with two rows.
       return Json::array({d.book(7, "Meena"), d.count()});
     },
     "[true,2]"},
    {"LatestIsPlaceholder",
     [](Desk& d) {
       d.book(7, "Meena");
       // Saved last, the placeholder supplies the top-level name and age and comes first in the
       // history, although its empty date sorts before the booking's.
       d.store->save_placeholder({7, "Meena K", 31, "Female"});
     },
     [](Desk& d) { return d.store->get_phid_info(7); },
     R"({"found":true,"name":"Meena K","age":31,"gender":"Female","father":"","mobile":"","address":"",)"
     R"("history":[{"phid":7,"date":"","name":"Meena K","age":31,"fathername":"","drname":"","fee":0},)"
     R"({"phid":7,"date":"2025-03-07","name":"Meena","age":34,"fathername":"Ravi Rao","drname":"Dr. Mehta","fee":300}]})"},

    // One booking per patient and day.
    {"SecondBookingSameDayRejected", [](Desk& d) { d.book(3); },
     [](Desk& d) { return d.book(3, "Someone Else", "Dr. Iyer"); },
     "throws UNIQUE constraint failed: bookings.phid, bookings.bdate", true},
    {"SamePhidNextDayStored", [](Desk& d) { d.book(3); },
     [](Desk& d) {
       // Moving the clock one day on changes the booking date, which is enough to make the same
       // PHID acceptable again.
       d.on(2025, 3, 8);
       return Json::array({d.book(3), d.count()});
     },
     "[true,2]"},
    {"NullPhidRejected", nothing, [](Desk& d) { return d.book(nullptr); },
     "throws NOT NULL constraint failed: bookings.phid", true},
    {"NullNameRejected", nothing,
     [](Desk& d) {
       return d.call("savedumybooking", {7, nullptr, 30, "Female"});
     },
     "throws NOT NULL constraint failed: bookings.p_name", true},

    // The latest record is the one saved last, whatever its date.
    {"LatestRecordByUhid",
     [](Desk& d) {
       d.on(2025, 3, 8);
       d.book(4, "Asha Rao", "Dr. Mehta");
       // The clock goes back, so the record saved second has the earlier date. An answer ordered
       // by date would give Asha Rao, aged 34; the expected one gives Asha R. Rao, aged 35.
       d.on(2025, 3, 7);
       d.store->save_booking(d.clock, {4, "Asha R. Rao", "Ravi Rao", 35, "F", "9000000001", "4 Hill Street", 500,
                                       "Follow-up", "Dr. Iyer"});
     },
     [](Desk& d) { return d.store->get_phid_info(4); },
     R"({"found":true,"name":"Asha R. Rao","age":35,"gender":"F","father":"Ravi Rao","mobile":"9000000001",)"
     R"("address":"4 Hill Street","history":[)"
     R"({"phid":4,"date":"2025-03-07","name":"Asha R. Rao","age":35,"fathername":"Ravi Rao","drname":"Dr. Iyer","fee":500},)"
     R"({"phid":4,"date":"2025-03-08","name":"Asha Rao","age":34,"fathername":"Ravi Rao","drname":"Dr. Mehta","fee":300}]})"},

    // Correcting today's booking.
    {"UpdateWithBookingOnlyYesterday",
     [](Desk& d) {
       d.on(2025, 3, 6);
       d.book(5);
       // The only booking is now yesterday's, so the correction matches no row. The answer is
       // still success, and the table must stay as it was.
       d.on(2025, 3, 7);
     },
     [](Desk& d) { return d.call("update_patient_details", Json::array({details(5)})); },
     R"({"status":"success","message":"Records updated in Local Database"})", true},
    {"UpdateWithOnlyPlaceholder",
     [](Desk& d) {
       // A placeholder's date is empty and so never equals today's, which keeps it out of reach of
       // a correction.
       d.store->save_placeholder({5, "Meena", 30, "Female"});
     },
     [](Desk& d) { return d.call("update_patient_details", Json::array({details(5)})); },
     R"({"status":"success","message":"Records updated in Local Database"})", true},
    {"UpdateMissingPtype", [](Desk& d) { d.book(5); },
     [](Desk& d) { return d.call("update_patient_details", Json::array({without(details(5), "ptype")})); },
     R"({"status":"error","message":"'ptype'"})", true},
    {"UpdateNamesFirstMissingMember", [](Desk& d) { d.book(5); },
     [](Desk& d) {
       // Two members are missing, and the message names pfhname: the details are read in a fixed
       // order in which phid comes later.
       return d.call("update_patient_details", Json::array({without(without(details(5), "phid"), "pfhname")}));
     },
     R"({"status":"error","message":"'pfhname'"})", true},
    {"UpdateNullPname", [](Desk& d) { d.book(5); },
     [](Desk& d) {
       Json data = details(5);
       // A null member is present, so it is not reported as missing; the table's own constraint
       // turns it down, and the message is the database's.
       data["pname"] = nullptr;
       return d.call("update_patient_details", Json::array({data}));
     },
     R"({"status":"error","message":"NOT NULL constraint failed: bookings.p_name"})", true},
    {"UpdateNotAnObject", [](Desk& d) { d.book(5); },
     [](Desk& d) { return d.call("update_patient_details", Json::array({"5"})); },
     R"({"status":"error","message":"the patient details must be an object, not \"5\""})", true},

    // Fee history by date range and doctor.
    {"HistoryAllDoctorsInRange",
     [](Desk& d) {
       d.book(1, "A", "Dr. Mehta");
       d.book(2, "B", "Dr. Iyer");
       // The third booking falls on 9 March, a day after the end of the range, while the first two
       // fall on its first day and are included.
       d.on(2025, 3, 9);
       d.book(3, "C", "Dr. Iyer");
     },
     [](Desk& d) { return phids(get_history(*d.store, "2025-03-07", "2025-03-08", "all")); }, "[1,2]"},
    {"HistoryAllInOtherCaseIsADoctor",
     [](Desk& d) {
       d.book(1, "A", "Dr. Mehta");
       // Only the lower-case word "all" means every doctor. Asking for "ALL" finds the doctor
       // stored under exactly that text, PHID 2, and not "All".
       d.book(2, "B", "ALL");
       d.book(3, "C", "All");
     },
     [](Desk& d) { return phids(get_history(*d.store, "2025-03-07", "2025-03-07", "ALL")); }, "[2]"},
    {"HistoryDoctorNameComparedWithCase",
     [](Desk& d) {
       d.book(1, "A", "Dr. Mehta");
       d.book(2, "B", "dr. mehta");
       // The trailing space makes this another doctor: names are compared neither trimmed nor with
       // case ignored.
       d.book(3, "C", "Dr. Mehta ");
     },
     [](Desk& d) { return phids(get_history(*d.store, "2025-03-07", "2025-03-07", "Dr. Mehta")); }, "[1]"},
    {"HistoryStartAfterEnd", [](Desk& d) { d.book(1); },
     [](Desk& d) { return get_history(*d.store, "2025-03-08", "2025-03-06", "all"); }, "[]"},
    {"HistoryOneDay",
     [](Desk& d) {
       // Bookings on the days before and after show that a range with equal ends covers that one
       // day and nothing beside it.
       d.on(2025, 3, 6);
       d.book(1);
       d.on(2025, 3, 7);
       d.book(2, "B", "Dr. Iyer");
       d.on(2025, 3, 8);
       d.book(3);
     },
     [](Desk& d) { return get_history(*d.store, "2025-03-07", "2025-03-07", "Dr. Iyer"); },
     R"([{"phid":2,"date":"2025-03-07","name":"B","fathername":"Ravi Rao","age":34,"gender":"Female",)"
     R"("address":"12 Lake Road","mob":"9876543210","drname":"Dr. Iyer","btype":"New","fee":300}])"},
    {"HistoryInOrderOfSavingNotOfDate",
     [](Desk& d) {
       // The dates run backwards as the PHIDs rise, so sorting by date would answer 3, 2, 1
       // instead of the expected 1, 2, 3.
       d.on(2025, 3, 9);
       d.book(1);
       d.on(2025, 3, 8);
       d.book(2);
       d.on(2025, 3, 7);
       d.book(3);
     },
     [](Desk& d) { return phids(get_history(*d.store, "2025-03-01", "2025-03-31", "Dr. Mehta")); }, "[1,2,3]"},
    {"HistoryPlaceholdersOnlyFromEmptyStart",
     [](Desk& d) {
       // A placeholder's date is the empty text, which sorts before every real date. A range
       // starting at "" therefore includes PHID 7, and one starting at 2025-01-01 leaves it out.
       d.store->save_placeholder({7, "Meena", 30, "Female"});
       d.book(1);
     },
     [](Desk& d) {
       return Json::array({phids(get_history(*d.store, "", "2025-03-07", "all")),
                           phids(get_history(*d.store, "2025-01-01", "2025-03-07", "all"))});
     },
     "[[7,1],[1]]"},

    // Visits by mobile number.
    {"MobileEmptyTextFindsPlaceholdersAndEmptyMobiles",
     [](Desk& d) {
       // Of the five records, 7, 1 and 8 hold an empty mobile. The null of PHID 2 and the single
       // space of PHID 3 do not equal "", and the newest record comes first, giving 8, 1, 7.
       d.store->save_placeholder({7, "Meena", 30, "Female"});
       d.book(1, "A", "Dr. Mehta", "");
       d.book(2, "B", "Dr. Mehta", nullptr);
       d.book(3, "C", "Dr. Mehta", " ");
       d.store->save_placeholder({8, "Kiran", 9, "Male"});
     },
     [](Desk& d) { return phids(d.store->mobile_history("")); }, "[8,1,7]"},
    {"MobileNumberComparedAsText",
     [](Desk& d) {
       // The search value is a number but is matched as the text "9876543210", so a leading zero
       // or a space inside makes a different mobile.
       d.book(1, "A", "Dr. Mehta", "9876543210");
       d.book(2, "B", "Dr. Mehta", "09876543210");
       d.book(3, "C", "Dr. Mehta", "98765 43210");
     },
     [](Desk& d) { return phids(d.store->mobile_history(9876543210LL)); }, "[1]"},
    {"MobileSharedByFamilyNewestFirst",
     [](Desk& d) {
       d.book(1, "Asha Rao");
       d.book(2, "Kiran Rao", "Dr. Iyer");
       // The first patient returns a day later, so PHID 1 appears twice, around PHID 2. The rows
       // are separate visits, not one per patient.
       d.on(2025, 3, 8);
       d.book(1, "Asha Rao");
     },
     [](Desk& d) { return d.store->mobile_history("9876543210"); },
     R"([{"phid":1,"date":"2025-03-08","name":"Asha Rao","age":34,"fathername":"Ravi Rao","drname":"Dr. Mehta","fee":300},)"
     R"({"phid":2,"date":"2025-03-07","name":"Kiran Rao","age":34,"fathername":"Ravi Rao","drname":"Dr. Iyer","fee":300},)"
     R"({"phid":1,"date":"2025-03-07","name":"Asha Rao","age":34,"fathername":"Ravi Rao","drname":"Dr. Mehta","fee":300}])"},

    // A null fee is stored as null, not as the default 0.
    {"NullFeeStaysNull", [](Desk& d) { d.book(1, "A", "Dr. Mehta", "9876543210", nullptr); },
     [](Desk& d) {
       // The same stored fee is read through all three lookups, since each builds its own rows and
       // could put 0 in place of null.
       return Json::array({get_history(*d.store, "2025-03-07", "2025-03-07", "all")[0]["fee"],
                           d.store->mobile_history("9876543210")[0]["fee"],
                           d.store->get_phid_info(1)["history"][0]["fee"]});
     },
     "[null,null,null]"},
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of EdgeCase; a
// failing case is then shown by its name.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

// The fixture holds nothing: each case builds its own Desk in the test body, so no record passes
// from one case to another.
class Edge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(Edge, AnswersAndTable) {
  const EdgeCase& c = GetParam();
  Desk d;
  c.arrange(d);
  // Taken after arrange and before act, so the comparison below sees only what the call under test
  // changed.
  const Json before = d.table();
  const std::string prefix = "throws ";
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // expected text begins with the prefix.
  if (c.expected.rfind(prefix, 0) == 0) {
    try {
      Json r = c.act(d);
      // This records the failure without leaving the test, so the checks of the table and of the
      // next write still run.
      ADD_FAILURE() << "answered " << r.dump() << " instead of rejecting";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.expected.substr(prefix.size()));
    }
  } else {
    // The expected text is parsed and written out again to even out its spacing. Comparing text
    // rather than values keeps 1 and 1.0 apart.
    EXPECT_EQ(c.act(d).dump(), Json::parse(c.expected).dump());
  }
  if (c.unchanged) {
    EXPECT_EQ(d.table().dump(), before.dump());
  }
  // Whatever happened, the connection takes the next write.
  d.on(2030, 1, 1);
  // PHID 999 on a day in 2030 clashes with no record of the cases, so a rejection here would mean
  // that the earlier call left the connection unable to write.
  EXPECT_EQ(d.book(999), Json(true));
}

// The case names become parts of test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Operations, Edge, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each value goes to its own column: the mobile number comes before the
// address among save_booking's parameters but not in the table.
TEST(OperationsStored, BookingAndPlaceholderRecords) {
  // The PHIDs 11 and 12 differ from the row numbers 1 and 2, so a mix-up of uhid and phid would
  // show.
  Desk d;
  d.store->save_booking(
      d.clock, {11, "Asha Rao", "Ravi Rao", 34, "Female", "9876543210", "12 Lake Road", 300, "New", "Dr. Mehta"});
  // The placeholder leaves its visit type null while the other texts it was not given are empty
  // and its fee is 0.
  d.store->save_placeholder({12, "Meena", 30, "Female"});
  EXPECT_EQ(d.table().dump(), Json::parse(R"([
    {"uhid":1,"phid":11,"bdate":"2025-03-07","p_name":"Asha Rao","fathername":"Ravi Rao","p_age":34,
     "gender":"Female","p_address":"12 Lake Road","p_mobile":"9876543210","drname":"Dr. Mehta",
     "p_type":"New","conslt_fee":300},
    {"uhid":2,"phid":12,"bdate":"","p_name":"Meena","fathername":"","p_age":30,"gender":"Female",
     "p_address":"","p_mobile":"","drname":"","p_type":null,"conslt_fee":0}])")
                                  .dump());
}

// Only today's booking of the PHID is corrected, and only the seven columns
// that the details carry.
TEST(OperationsStored, UpdateCorrectsTodaysBookingOnly) {
  Desk d;
  d.on(2025, 3, 6);
  d.book(5);
  d.on(2025, 3, 7);
  d.book(5);
  // Another patient's booking on the same day shows that the date alone does not select the row to
  // correct.
  d.book(6, "Other");
  // The PHID is passed as the text "5" and still finds the booking stored under the number 5. Only
  // the second row changes, and it keeps its address and doctor, which the details don't carry.
  EXPECT_EQ(d.call("update_patient_details", Json::array({details("5")})).dump(),
            R"({"status":"success","message":"Records updated in Local Database"})");
  EXPECT_EQ(d.table().dump(), Json::parse(R"([
    {"uhid":1,"phid":5,"bdate":"2025-03-06","p_name":"Asha Rao","fathername":"Ravi Rao","p_age":34,
     "gender":"Female","p_address":"12 Lake Road","p_mobile":"9876543210","drname":"Dr. Mehta",
     "p_type":"New","conslt_fee":300},
    {"uhid":2,"phid":5,"bdate":"2025-03-07","p_name":"Asha R. Rao","fathername":"Ravi R. Rao","p_age":35,
     "gender":"F","p_address":"12 Lake Road","p_mobile":"9000000001","drname":"Dr. Mehta",
     "p_type":"Follow-up","conslt_fee":150},
    {"uhid":3,"phid":6,"bdate":"2025-03-07","p_name":"Other","fathername":"Ravi Rao","p_age":34,
     "gender":"Female","p_address":"12 Lake Road","p_mobile":"9876543210","drname":"Dr. Mehta",
     "p_type":"New","conslt_fee":300}])")
                                  .dump());
}

// Two calls with no save between them answer the same number; the number is
// taken only once a record carries it.
TEST(OperationsStored, GeneratePhidReservesNothing) {
  Desk d;
  d.book(41);
  EXPECT_EQ(d.store->generate_phid(), Json(42));
  // The second call must not answer 43: the number comes from the largest stored PHID, which is
  // still 41.
  EXPECT_EQ(d.store->generate_phid(), Json(42));
  d.book(42);
  EXPECT_EQ(d.store->generate_phid(), Json(43));
}

// The largest stored PHID is only something other than a whole number when a
// page saved one that way (or an older program let one in); the answer stays
// a whole number or says why not.
TEST(OperationsStored, GeneratePhidAfterOddPhids) {
  struct Case {
    Json stored;
    std::string expected;  // JSON text of the answer, or the start of the rejection
  };
  // The answer is one more than the whole part, so 7.5 gives 8 and not 8.5. The last case is the
  // largest signed 64-bit integer, where adding one would overflow.
  const Case cases[] = {
      {7.5, "8"},
      {1.0e300, "throws generate_phid: the largest stored PHID 1e+300 has no whole-number successor"},
      {"8", "9"},  // numeric text is stored as the number
      {"PH-8", "2"},  // text that is not a number is passed over
      {9223372036854775807LL, "throws generate_phid: the largest stored PHID 9223372036854775807 has no successor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    Desk d;
    // This ordinary booking is what remains when the odd PHID is passed over: with "PH-8" stored
    // beside it, the largest number is 1 and the answer 2.
    d.book(1);
    d.Desk::book(c.stored, "Odd");  // stored as an older desk let it in
    if (c.expected.rfind("throws ", 0) == 0) {
      try {
        d.store->generate_phid();
        ADD_FAILURE() << "did not reject";
      } catch (const std::exception& e) {
        // The text after the seven characters of "throws " must equal the whole message, including
        // how the stored number is written, such as 1e+300.
        EXPECT_EQ(e.what(), c.expected.substr(7));
      }
    } else {
      // Comparing the JSON text makes sure the answer is the whole number 8 and not 8.0.
      EXPECT_EQ(d.call("generate_phid", Json::array()).dump(), c.expected);
    }
  }
}

}  // namespace
}  // namespace velmora::testing
