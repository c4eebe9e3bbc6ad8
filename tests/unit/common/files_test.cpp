/*
 * Checks that read_file returns a regular file's exact bytes, and an empty string for an empty
 * file.
 */
#include "common/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(ReadFile, GivesBackTheBytesOfARegularFile) {
  testing::TempDir dir;
  std::string bytes(200000, '\0');  // larger than one read
  // 7 and 256 share no factor, so every byte value, NUL included, appears in each 256 bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 256);
  testing::write_file(dir / "data.bin", bytes);
  testing::write_file(dir / "empty", "");

  EXPECT_EQ(read_file(dir / "data.bin"), bytes);
  EXPECT_EQ(read_file(dir / "empty"), std::string());  // empty, not missing
}

}  // namespace
}  // namespace velmora
