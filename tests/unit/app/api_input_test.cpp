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

TEST(ApiPhid, APhidThatIsNotAWholeNumberOrHasNoSuccessorIsRejectedAndNothingStored) {
  struct Case {
    Json phid;
    const char* reason;  // after "<method>: the PHID is "
  } cases[] = {
      {"", "not a whole number: \"\""},
      {"A-12", "not a whole number: \"A-12\""},
      {"12a", "not a whole number: \"12a\""},
      {" 12", "not a whole number: \" 12\""},
      {"1e3", "not a whole number: \"1e3\""},
      {"12.5", "not a whole number: \"12.5\""},
      {12.5, "not a whole number: 12.5"},
      {"-", "not a whole number: \"-\""},
      // A maximum with no number after it would stop generate_phid for good.
      {9223372036854775807LL, "too large: 9223372036854775807"},
      {9.1e18, "too large: 9.1e+18"},
      {"9223372036854775807", "too large: \"9223372036854775807\""},
      {18446744073709551615ULL, "too large: 18446744073709551615"},
      {"99999999999999999999", "too large: \"99999999999999999999\""},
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

TEST(ApiPhid, WholeNumbersInAnyFormAreStoredAsNumbers) {
  PageDesk d;
  for (const Json& phid : {Json(12), Json("13"), Json(14.0), Json("+15"), Json("016")})
    ASSERT_EQ(d.book(phid), Json(true)) << phid.dump();
  ASSERT_EQ(d.call("savedumybooking", {"17", "Meena", 31, "Female"}), Json(true));
  for (long long uhid = 1; uhid <= 6; ++uhid) EXPECT_EQ(d.type_of(uhid, "phid"), "integer") << uhid;
  EXPECT_EQ(d.call("generate_phid", Json::array()), Json(18));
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
