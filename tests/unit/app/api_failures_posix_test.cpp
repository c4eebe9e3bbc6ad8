// Failures of the system below the Api that take a process of their own to
// bring about: they leave Api::call as the program's own Error.
#include <gtest/gtest.h>

#include <string>

#include "api_outcome.h"
#include "app/api.h"
#include "config/hospital_config.h"
#include "support/file_size_limit.h"
#include "support/patient_info.h"
#include "support/temp_dir.h"

namespace velmora::testing {
namespace {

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

}  // namespace
}  // namespace velmora::testing
