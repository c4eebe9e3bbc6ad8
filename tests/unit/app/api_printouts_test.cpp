// The daily fee report reached through the Api, as a page calls it: the
// report's answer comes back, and its failures come through as Error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/api.h"
#include "common/errors.h"
#include "support/patient_info.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::patient;

// Needs no store or shell: the configuration, clock and documents folder are enough for this
// method.
TEST(ApiReport, ReachedThroughTheBridge) {
  testing::TempDir dir;
  HospitalConfig config;
  config.replace(default_config());
  FixedClock clock{LocalTime{2025, 3, 5, 10, 30, 0}};
  ApiContext ctx;
  ctx.config = &config;
  ctx.clock = &clock;
  ctx.documents_dir = dir / "Documents/Velmora";
  Api api(ctx);
  EXPECT_EQ(api.call("generate_pdf", Json::array({Json::array({patient("Good", 100)}), "Dr. Example One"})),
            Json("PDF Generated Successfully"));
  // The fixed clock supplies both the folders 2025/March and the date 05 Mar 2025, and "Dr.
  // Example One" becomes Dr_Example_One, with the dot and space giving a single underscore.
  EXPECT_TRUE(fs::exists(dir / "Documents/Velmora/2025/March/05 Mar 2025_Dr_Example_One_fee_details.pdf"));
  // A null in the row makes the call throw, unlike download_excel below, which answers with a
  // status object.
  EXPECT_THROW(api.call("generate_pdf", Json::array({Json::array({patient("A", nullptr)}), "Dr. Example One"})), Error);
}

// Covers an empty row list, which still produces a workbook, and two arguments of the wrong type,
// whose failures come back as answers.
TEST(ApiWorkbook, AnswersTheStatusObjectAndNeverRejects) {
  testing::TempDir dir;
  FixedClock clock{LocalTime{2025, 3, 5, 14, 30, 12}};
  ApiContext ctx;
  ctx.clock = &clock;
  ctx.documents_dir = dir / "Documents/Velmora";
  Api api(ctx);
  // The clock's 14:30:12 becomes 143012 in the name. The path is joined natively because the
  // answer is compared as text, separators included.
  const std::string file = testing::native_join(dir / "Documents/Velmora", "Fee_History_Dr A_20250305_143012.xlsx");
  EXPECT_EQ(api.call("download_excel", Json::array({Json::array(), "Dr A"})).dump(),
            Json({{"status", "success"}, {"file", file}}).dump());
  EXPECT_TRUE(fs::exists(file));
  // Comparing the dumped text also fixes the order of the keys, status before message.
  EXPECT_EQ(api.call("download_excel", Json::array({Json::array(), 7})).dump(),
            R"({"status":"error","message":"doctor_name must be a text, not number"})");
  EXPECT_EQ(api.call("download_excel", Json::array({"rows", "Dr A"})).dump(),
            R"({"status":"error","message":"data must be an array of fee history rows, not string"})");
}

}  // namespace
}  // namespace velmora
