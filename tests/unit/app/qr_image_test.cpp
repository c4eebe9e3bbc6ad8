// The slip's QR image: the build makes it beside the program, and start-up
// finds it there when the working folder holds none.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/storage.h"
#include "config/hospital_config.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "velmora/build_settings.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The text zbarimg reads from the QR code in `png`.
std::string decoded(const std::string& png) {
  std::string out = testing::platform::run_shell("zbarimg -q --raw " + testing::quoted(png) + " 2>/dev/null").out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(QrImage, TheBuildsImageIsAQrCodeOfTheWebAddress) {
  const std::string png = std::string(VELMORA_BINARY_DIR) + "/bin/" + QR_IMAGE_FILE;
  ASSERT_TRUE(fs::is_regular_file(png)) << png;
  EXPECT_EQ(decoded(png), build::kServiceWebAddress);
}

// Runs with the working folder at `dir`, then goes back.
struct InFolder {
  explicit InFolder(const std::string& dir) : before(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(before); }
  fs::path before;
};

TEST(QrImage, TheWorkingFoldersImageFirstThenTheOneBesideTheProgram) {
  testing::TempDir work, program;
  InFolder here(work.path());
  EXPECT_EQ(find_qr_image(program.path()), testing::native_join(program.path(), QR_IMAGE_FILE));
  {
    FILE* f = std::fopen(QR_IMAGE_FILE, "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
  }
  EXPECT_EQ(find_qr_image(program.path()), QR_IMAGE_FILE);
}

}  // namespace
}  // namespace velmora
