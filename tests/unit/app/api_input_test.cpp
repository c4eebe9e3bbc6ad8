// What the Api does with input no page of the service sends: PHIDs that are
// not whole numbers, arguments nested without end, and failures of the
// libraries below it, which all leave Api::call as the program's own Error.
#include <gtest/gtest.h>

#include <string>

#include "app/api.h"
#include "common/errors.h"
#include "page_answers.h"
#include "support/patient_info.h"
#include "support/temp_dir.h"
#ifndef _WIN32
#include "support/file_size_limit.h"
#endif

namespace velmora::testing {
namespace {

// "Error: <what>" for the program's own failure, "other: <what>" for any
// other exception, or the answer's JSON text.
std::string outcome_of(const Api& api, const std::string& method, const Json& args) {
  try {
    return api.call(method, args).dump();
  } catch (const Error& e) {
    return std::string("Error: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
}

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
            "Error: update_hospital_config: the call's arguments nest deeper than 64 levels");
  EXPECT_EQ(outcome_of(api, "login", Json::array({nested(65)})),
            "Error: login: the call's arguments nest deeper than 64 levels");
  EXPECT_EQ(config.snapshot(), default_config());
  // 64 levels are an argument like any other: here it reaches the method,
  // which answers that it has no file to write.
  const std::string answer = outcome_of(api, "update_hospital_config", Json::array({nested(64)}));
  EXPECT_EQ(answer, R"("Error: the hospital details are not an object")");
}

#ifndef _WIN32
// A full disk is had with a file size limit in a forked child.
TEST(ApiFailures, AFullDiskComesThroughAsError) {
  TempDir dir;
  const std::string answer = with_file_size_limit(4096, [&] {
    HospitalConfig config;
    config.replace(default_config());
    FixedClock clock{LocalTime{2025, 3, 5, 10, 30, 0}};
    ApiContext context;
    context.config = &config;
    context.clock = &clock;
    context.documents_dir = dir / "Documents";
    Json rows = Json::array();
    for (int i = 0; i < 200; ++i) rows.push_back(patient("Patient " + std::to_string(i), 100));
    return outcome_of(Api(context), "generate_pdf", Json::array({rows, "Dr. A"}));
  });
  EXPECT_EQ(answer.rfind("Error: ", 0), 0u) << answer;
  EXPECT_NE(answer.find("File too large"), std::string::npos) << answer;
}
#endif

}  // namespace
}  // namespace velmora::testing
