// What a page's values become in the table: bound with their own type, the
// column's affinity applied, never read as statement text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_answers.h"

namespace velmora::testing {
namespace {

using Desk = PageDesk;

using ::testing::HasSubstr;

Json save_with(Desk& d, const Json& args) { return d.call("save_booking", args); }

// The tests below swap a single entry by its index, so the order matters: 0 is the PHID, 3 the
// age, 4 the gender, 5 the mobile and 7 the fee.
const Json kBooking =
    Json::parse(R"([21, "Asha Rao", "Ravi Rao", 34, "Female", "9876543210", "12 Lake Road", 300, "New", "Dr. Mehta"])");

// One PHID is booked as a number and the next as text, and both must end up as integers. If the
// text form were kept as text, lookups with the other form would miss the row and the next PHID
// would not follow from it.
TEST(OperationsBinding, NumericTextPhidMatchesStoredNumber) {
  Desk d;
  d.book(12);
  d.book("13");
  EXPECT_EQ(d.type_of(2, "phid"), "integer");
  EXPECT_EQ(d.store->get_phid_info("12")["found"], Json(true));
  EXPECT_EQ(d.store->get_phid_info(13)["history"][0]["phid"].dump(), "13");
  // The highest PHID, 13, was sent as text; the answer 14 shows that it counts as a number.
  EXPECT_EQ(d.call("generate_phid", Json::array()).dump(), "14");
  // The PHID goes in as text here, while the row to be changed was booked with the number 12.
  Json data = {{"pname", "Asha R."}, {"pfhname", "Ravi"}, {"age", 35},       {"gender", "F"},
               {"mobile", "9"},      {"ptype", "New"},    {"conslt_fee", 1}, {"phid", "12"}};
  EXPECT_EQ(d.call("update_patient_details", Json::array({data}))["status"], "success");
  EXPECT_EQ(d.table()[0]["p_name"], "Asha R.");
  // Text that is not a number stays text and matches nothing numeric.
  EXPECT_EQ(d.store->get_phid_info("12a").dump(), R"({"found":false})");
}

// Each case replaces one argument of kBooking, then checks the value twice: the storage class the
// database gave it, and the JSON that the history reads back.
TEST(OperationsBinding, StoredTypes) {
  struct Case {
    const char* what;
    int position;  // of save_booking's parameters
    Json sent;
    const char* column;
    const char* storage_class;
    // Compared with a dump, so the quotes count: 41 is a number, while "free" inside quotes is
    // text.
    std::string read_back;  // as the fee history gives it, JSON text
    const char* row_key;
  };
  // The same kind of column can give different classes: the text "41" converts to an integer, but
  // "free" has no numeric form and stays text. The mobile goes the other way, and 9876543210 needs
  // the LL suffix's 64 bits because it is past the 32-bit range.
  const Case cases[] = {
      {"fraction of an age stays a real", 3, 34.5, "p_age", "real", "34.5", "age"},
      {"fraction of a fee stays a real", 7, 299.75, "conslt_fee", "real", "299.75", "fee"},
      {"true becomes 1", 3, true, "p_age", "integer", "1", "age"},
      {"false becomes 0", 7, false, "conslt_fee", "integer", "0", "fee"},
      {"numeric text of an age is a number", 3, "41", "p_age", "integer", "41", "age"},
      {"other text of a fee stays text", 7, "free", "conslt_fee", "text", "\"free\"", "fee"},
      {"a number for the mobile is its text", 5, 9876543210LL, "p_mobile", "text", "\"9876543210\"", "mob"},
      {"null stays null", 4, nullptr, "gender", "null", "null", "gender"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh desk for each case makes the booking under test row 1 and the only entry in the
    // history.
    Desk d;
    Json args = kBooking;
    args[c.position] = c.sent;
    EXPECT_EQ(save_with(d, args), Json(true));
    EXPECT_EQ(d.type_of(1, c.column), c.storage_class);
    EXPECT_EQ(get_history(*d.store, "2025-03-07", "2025-03-07", "all")[0][c.row_key].dump(), c.read_back);
  }
}

// A JSON object or array has no SQLite value to be bound as. Every parameter is tried in turn, so
// that no position turns one into text without notice, and a rejected booking must leave no row.
TEST(OperationsBinding, ObjectOrArrayRejectsAndStoresNothing) {
  const Json unbindable[] = {Json::object({{"n", 1}}), Json::array({1, 2})};
  for (const auto& bad : unbindable) {
    for (int position = 0; position < 10; ++position) {
      SCOPED_TRACE("save_booking parameter " + std::to_string(position) + " = " + bad.dump());
      Desk d;
      Json args = kBooking;
      args[position] = bad;
      try {
        save_with(d, args);
        // Without this the loop would pass when nothing is thrown, since the message check sits in
        // the handler.
        ADD_FAILURE() << "stored an unbindable value";
      } catch (const std::exception& e) {
        // The wording shows that the failure came from binding and not from some earlier step.
        EXPECT_THAT(e.what(), HasSubstr("binding parameter"));
      }
      EXPECT_EQ(d.count(), 0);
      EXPECT_EQ(d.book(22), Json(true));  // the connection is still usable
    }
    for (int position = 0; position < 4; ++position) {
      SCOPED_TRACE("savedumybooking parameter " + std::to_string(position) + " = " + bad.dump());
      Desk d;
      Json args = Json::array({7, "Meena", 30, "Female"});
      args[position] = bad;
      // Calls the store directly, with the four values the placeholder booking takes.
      EXPECT_THROW(d.store->save_placeholder({args[0], args[1], args[2], args[3]}), std::exception);
      EXPECT_EQ(d.count(), 0);
    }
    SCOPED_TRACE("lookups with " + bad.dump());
    // A row is booked first, so the lookups are rejected with data present, not merely answered as
    // empty.
    Desk d;
    d.book(1);
    EXPECT_THROW(d.store->get_phid_info(bad), std::exception);
    EXPECT_THROW(d.store->mobile_history(bad), std::exception);
    EXPECT_THROW(get_history(*d.store, bad, "2025-03-07", "all"), std::exception);
    EXPECT_THROW(get_history(*d.store, "2025-03-07", "2025-03-07", bad), std::exception);
  }
}

// The data names an existing PHID and is otherwise usable, so the one array put in its place is
// the only reason for the update to fail. The table must then equal the copy taken before the
// call.
TEST(OperationsBinding, UpdateWithUnbindableMemberChangesNothing) {
  for (const char* name : {"pname", "pfhname", "age", "gender", "mobile", "ptype", "conslt_fee", "phid"}) {
    SCOPED_TRACE(name);
    Desk d;
    d.book(5);
    const Json before = d.table();
    Json data = {{"pname", "X"},  {"pfhname", "Y"}, {"age", 1},        {"gender", "M"},
                 {"mobile", "1"}, {"ptype", "T"},   {"conslt_fee", 1}, {"phid", 5}};
    // For phid the array holds the text of the booked PHID, and even so it must not match that
    // row.
    data[name] = Json::array({"5"});
    // Unlike save_booking, which throws on such a value, this method answers with an error status
    // and the message.
    Json answer = d.call("update_patient_details", Json::array({data}));
    EXPECT_EQ(answer["status"], "error");
    EXPECT_THAT(answer["message"].get<std::string>(), HasSubstr("binding parameter"));
    EXPECT_EQ(d.table().dump(), before.dump());
  }
}

// Values that would change a statement pasted together from text are stored
// and answered exactly as sent.
TEST(OperationsInjection, ValuesStoredAndReturnedVerbatim) {
  // The length 10 given with the NUL value keeps the six characters after the zero byte; without
  // it the string would end at "nul".
  const std::vector<std::string> values = {
      "'); DROP TABLE bookings;--",
      "x' OR '1'='1",
      "\" OR \"\"=\"",
      "Robert'); DELETE FROM bookings WHERE ('1'='1",
      "1; UPDATE bookings SET conslt_fee = 0",
      "%' --",
      "\\'; SELECT sqlite_version(); --",
      std::string("nul\0inside", 10),
      "श्रीमती 'राधा' \"देवी\"",
  };
  // One desk serves the whole loop, so each value is looked up among the rows of the earlier ones,
  // and a condition that matched too much would return more than one row.
  Desk d;
  d.book(1, "Plain Patient", "Dr. Plain", "1111111111");
  long long phid = 100;
  for (const auto& v : values) {
    SCOPED_TRACE(Json(v).dump());
    // PHIDs run from 101 to 109 for the nine values, clear of the plain patient's 1.
    ++phid;
    ASSERT_EQ(d.call("save_booking", {phid, v, v, 40, v, v, v, 500, v, v}), Json(true));

    Json info = d.store->get_phid_info(phid);
    for (const char* key : {"name", "gender", "father", "mobile", "address"}) EXPECT_EQ(info[key], v) << key;

    Json by_mobile = d.store->mobile_history(v);
    ASSERT_EQ(by_mobile.size(), 1u);
    EXPECT_EQ(by_mobile[0]["name"], v);

    // Here the value is the doctor to filter by, so just the booking made with it may come back.
    Json rows = get_history(*d.store, "2025-03-07", "2025-03-07", v);
    ASSERT_EQ(rows.size(), 1u);
    for (const char* key : {"name", "fathername", "gender", "address", "mob", "drname", "btype"})
      EXPECT_EQ(rows[0][key], v) << key;

    // A range from a value to itself could hold only a date equal to it, and no booking has one.
    EXPECT_EQ(get_history(*d.store, v, v, "all"), Json::array());
    // PHID 1 exists, so "1; UPDATE ..." would find the plain patient if the text were cut down to
    // its leading digit.
    EXPECT_EQ(d.store->get_phid_info(v).dump(), R"({"found":false})");

    // The added "!" makes the new name differ from the stored one, so the check after the update
    // can't pass on the old row.
    Json data = {{"pname", v + "!"}, {"pfhname", v}, {"age", 41},         {"gender", v},
                 {"mobile", v},      {"ptype", v},   {"conslt_fee", 501}, {"phid", phid}};
    EXPECT_EQ(d.call("update_patient_details", Json::array({data}))["status"], "success");
    EXPECT_EQ(d.store->get_phid_info(phid)["name"], v + "!");
  }
  // Every booking is still there, the plain one untouched.
  EXPECT_EQ(d.count(), static_cast<long long>(values.size()) + 1);
  // The whole row is compared, so a side effect on any column shows: the fee would no longer be
  // 300 had the UPDATE among the values run.
  EXPECT_EQ(d.table()[0].dump(), Json::parse(R"({"uhid":1,"phid":1,"bdate":"2025-03-07","p_name":"Plain Patient",
    "fathername":"Ravi Rao","p_age":34,"gender":"Female","p_address":"12 Lake Road","p_mobile":"1111111111",
    "drname":"Dr. Plain","p_type":"New","conslt_fee":300})")
                                     .dump());
}

}  // namespace
}  // namespace velmora::testing
