// Failures of the system below the Api that take a process of their own to
// bring about: they leave Api::call as the program's own Error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api_outcome.h"
#include "app/api.h"
#include "config/hospital_config.h"
#include "page_answers.h"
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

// A register that cannot grow: a booking's rejection names the file;
// update_patient_details answers SQLite's own words, exactly.
TEST(ApiFailures, AFullDiskNamesTheRegisterWhereTheWordsAreTheProgramsOwn) {
  PageDesk d;
  for (int phid = 1; phid <= 20; ++phid) ASSERT_EQ(d.book(phid, std::string(2000, 'a')), Json(true));
  const long size = static_cast<long>(std::filesystem::file_size(d.path));
  const std::string answer = with_file_size_limit(size, [&] {
    const std::string booked = d.outcome("save_booking", {21, std::string(20000, 'b'), "Ravi", 34, "F", "98",
                                                          "Road", 300, "New", "Dr. A"});
    const std::string updated =
        d.outcome("update_patient_details", {{{"pname", std::string(20000, 'c')}, {"pfhname", "Ravi"}, {"age", 34},
                                              {"gender", "F"}, {"mobile", "98"}, {"ptype", "New"},
                                              {"conslt_fee", 300}, {"phid", 1}}});
    return booked + "\n" + updated;
  });
  const std::size_t line = answer.find('\n');
  ASSERT_NE(line, std::string::npos) << answer;
  EXPECT_EQ(answer.substr(0, answer.find(" (")).substr(0, line),
            "Error: save_booking: the register " + d.path + " could not be used: disk I/O error");
  EXPECT_EQ(answer.substr(line + 1), R"({"status":"error","message":"disk I/O error"})");
}

}  // namespace
}  // namespace velmora::testing
