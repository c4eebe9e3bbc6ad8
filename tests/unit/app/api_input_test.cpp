// What the Api does with input no page of the service sends: PHIDs that are
// not whole numbers, arguments nested without end, and failures of the
// libraries below it, which all leave Api::call as the program's own Error.
#include <gtest/gtest.h>

#include <string>

#include "api_outcome.h"
#include "app/api.h"
#include "common/errors.h"
#include "page_answers.h"
#include "support/patient_info.h"
#include "support/temp_dir.h"

namespace velmora::testing {
namespace {

TEST(ApiPhid, APhidThatIsNotAWholeNumberOrBeyondWhatAPageHoldsIsRejectedAndNothingStored) {
  const std::string range = " (a PHID lies within -9007199254740992 and 9007199254740992, the whole numbers a page "
                            "holds exactly)";
  struct Case {
    Json phid;
    std::string reason;  // after "<method>: the PHID is "
  } cases[] = {
      {"", "not a whole number: \"\""},
      {"A-12", "not a whole number: \"A-12\""},
      {"12a", "not a whole number: \"12a\""},
      {"0x2A", "not a whole number: \"0x2A\""},
      {"1 2", "not a whole number: \"1 2\""},
      {"12.5", "not a whole number: \"12.5\""},
      {"1e-3", "not a whole number: \"1e-3\""},
      {12.5, "not a whole number: 12.5"},
      {"-", "not a whole number: \"-\""},
      {".", "not a whole number: \".\""},
      {"1e", "not a whole number: \"1e\""},
      {"1e400", "not a whole number: \"1e400\""},
      // Beyond 2^53 a page's number cannot tell neighbours apart.
      {9007199254740993LL, "too large: 9007199254740993" + range},
      {-9007199254740993LL, "too large: -9007199254740993" + range},
      {9.1e18, "too large: 9.1e+18" + range},
      {"9007199254740993", "too large: \"9007199254740993\"" + range},
      {"9.007199254740994e15", "too large: \"9.007199254740994e15\"" + range},
      {18446744073709551615ULL, "too large: 18446744073709551615" + range},
      {"99999999999999999999", "too large: \"99999999999999999999\"" + range},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phid.dump());
    PageDesk d;
    const Api api = [&] {
      ApiContext context;
      context.store = d.store.get();
      context.clock = &d.clock;
      return Api(context);
    }();
    EXPECT_EQ(outcome_of(api, "save_booking", {c.phid, "Asha", "Ravi", 34, "F", "98", "Road", 300, "New", "Dr. A"}),
              std::string("Error: save_booking: the PHID is ") + c.reason);
    EXPECT_EQ(outcome_of(api, "savedumybooking", {c.phid, "Meena", 31, "Female"}),
              std::string("Error: savedumybooking: the PHID is ") + c.reason);
    EXPECT_EQ(d.count(), 0);
    // The desk goes on numbering.
    EXPECT_EQ(d.call("generate_phid", Json::array()), Json(1));
  }
}

// Every value a column of numeric affinity stores as a whole number is a
// PHID, stored as that number, up to 2^53 either way.
TEST(ApiPhid, WholeNumbersInAnyFormAreStoredAsNumbers) {
  PageDesk d;
  const Json kPhids[] = {12, "13", 14.0, "+15", "016", " 42", "43 ", "\t44\n", "45.0", "4.6e1", "-47",
                         "9007199254740991", 9007199254740992LL};
  for (const Json& phid : kPhids) ASSERT_EQ(d.book(phid), Json(true)) << phid.dump();
  ASSERT_EQ(d.call("savedumybooking", {"17", "Meena", 31, "Female"}), Json(true));
  const long long rows = static_cast<long long>(std::size(kPhids)) + 1;
  for (long long uhid = 1; uhid <= rows; ++uhid) EXPECT_EQ(d.type_of(uhid, "phid"), "integer") << uhid;
  EXPECT_EQ(d.call("get_phid_info", {42})["found"], Json(true));
  EXPECT_EQ(d.call("get_phid_info", {46})["found"], Json(true));
  // The largest PHID a page holds has no number after it that a page holds.
  EXPECT_EQ(d.outcome("generate_phid", Json::array()),
            "Error: generate_phid: the register holds a PHID as large as 9007199254740992: the next number, "
            "9007199254740993, is beyond 9007199254740992, the largest a page holds exactly, so no new PHID can be "
            "handed out");
}

// A fee no printout can total is refused where it would be stored; null and
// text that is no number stay as the page gave them.
TEST(ApiFee, AFeeBeyondWhatAReportCanTotalIsRefused) {
  const std::string range = " (a fee lies within -9007199254740992 and 9007199254740992, or no report or workbook "
                            "could total it)";
  const std::pair<Json, std::string> kRefused[] = {
      {1e308, "too large: 1e+308" + range},
      {18446744073709551616.0, "too large: 1.8446744073709552e+19" + range},
      {18446744073709551615ULL, "too large: 18446744073709551615" + range},
      {-9007199254740993LL, "too large: -9007199254740993" + range},
      {"1e308", "too large: \"1e308\"" + range},
      {" 9007199254740993 ", "too large: \" 9007199254740993 \"" + range},
      {"1e400", "not a finite number: \"1e400\""},
  };
  for (const auto& [fee, reason] : kRefused) {
    SCOPED_TRACE(fee.dump());
    PageDesk d;
    EXPECT_EQ(d.outcome("save_booking", {1, "Asha", "Ravi", 34, "F", "98", "Road", fee, "New", "Dr. A"}),
              "Error: save_booking: the fee is " + reason);
    EXPECT_EQ(d.count(), 0);
    ASSERT_EQ(d.book(1), Json(true));
    const Json answer = d.call("update_patient_details", {{{"pname", "Asha"}, {"pfhname", "Ravi"}, {"age", 34},
                                                           {"gender", "F"}, {"mobile", "98"}, {"ptype", "New"},
                                                           {"conslt_fee", fee}, {"phid", 1}}});
    EXPECT_EQ(answer, (Json{{"status", "error"}, {"message", "update_patient_details: the fee is " + reason}}));
    EXPECT_EQ(d.call("get_phid_info", {1})["history"][0]["fee"], Json(300));
  }
  PageDesk d;
  const Json kKept[] = {nullptr, "free", "", 250.5, "300", 9007199254740992LL, -9007199254740992LL};
  long long phid = 0;
  for (const Json& fee : kKept)
    EXPECT_EQ(d.outcome("save_booking", {++phid, "Asha", "Ravi", 34, "F", "98", "Road", fee, "New", "Dr. A"}), "true")
        << fee.dump();
  // A missing member is still named first.
  EXPECT_EQ(d.call("update_patient_details", {{{"conslt_fee", 1e308}}}),
            (Json{{"status", "error"}, {"message", "'pname'"}}));
}

// Arguments nested `levels` deep under the argument list.
Json nested(std::size_t levels) {
  Json v = Json::array();
  for (std::size_t i = 1; i < levels; ++i) v = Json::array({std::move(v)});
  return v;
}

TEST(ApiArguments, NestingBeyondTheLimitIsRejectedBeforeAnyWork) {
  HospitalConfig config;
  config.replace(default_config());
  ApiContext context;
  context.config = &config;
  const Api api(context);
  EXPECT_EQ(outcome_of(api, "update_hospital_config", Json::array({Json{{"hospital_name", nested(64)}}})),
            R"("Error: update_hospital_config: the call's arguments nest deeper than 64 levels")");
  EXPECT_EQ(outcome_of(api, "login", Json::array({nested(65)})), R"("error")");
  EXPECT_EQ(outcome_of(api, "get_history", Json::array({nested(65), 1, 2})),
            "Error: get_history: the call's arguments nest deeper than 64 levels");
  EXPECT_EQ(config.snapshot(), default_config());
  // 64 levels are an argument like any other: here it reaches the method,
  // which answers that it has no file to write.
  const std::string answer = outcome_of(api, "update_hospital_config", Json::array({nested(64)}));
  EXPECT_EQ(answer, R"("Error: the hospital details are not an object")");
}

}  // namespace
}  // namespace velmora::testing
