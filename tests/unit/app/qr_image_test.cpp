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
  VELMORA_NEEDS_POSIX_TOOLS();
  const std::string png = testing::build_path(std::string("bin/") + QR_IMAGE_FILE);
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

// An installed program: <prefix>/bin/velmora with its data in <prefix>/share/velmora.
TEST(QrImage, AnInstalledProgramFindsTheImageInItsDataFolder) {
  enum Where { kWork, kBeside, kInstalled };
  struct Case {
    bool in_work, beside, installed;
    Where expected;
  };
  const Case cases[] = {
      {false, false, true, kInstalled}, {false, true, true, kBeside}, {true, true, true, kWork},
      {true, false, true, kWork},       {false, false, false, kBeside},
  };
  for (const Case& c : cases) {
    testing::TempDir work, prefix;
    const fs::path bin = fs::path(prefix.path()) / "bin", data = fs::path(prefix.path()) / "share" / "velmora";
    fs::create_directories(bin);
    fs::create_directories(data);
    InFolder here(work.path());
    const fs::path files[] = {QR_IMAGE_FILE, bin / QR_IMAGE_FILE, data / QR_IMAGE_FILE};
    const bool present[] = {c.in_work, c.beside, c.installed};
    for (int i = 0; i < 3; ++i)
      if (present[i]) testing::write_file(files[i].string(), "");
    EXPECT_EQ(fs::path(find_qr_image(bin.string())), files[c.expected])
        << "work " << c.in_work << ", beside " << c.beside << ", installed " << c.installed;
  }
}

}  // namespace
}  // namespace velmora
