// read_file on what only POSIX systems have for every user: symbolic links, a
// FIFO, and permission bits that stop every user but the superuser.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/files.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(ReadFile, FollowsASymbolicLink) {
  testing::TempDir dir;
  testing::write_file(dir / "data.bin", "linked bytes");
  fs::create_symlink(dir / "data.bin", dir / "link");
  EXPECT_EQ(read_file(dir / "link"), "linked bytes");
}

TEST(ReadFile, NothingForWhatCannotBeRead) {
  testing::TempDir dir;
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "missing", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // would block a reader that opened it
  EXPECT_EQ(read_file(dir / "missing"), std::nullopt);
  EXPECT_EQ(read_file(dir / "folder"), std::nullopt);
  EXPECT_EQ(read_file(dir / "dangling"), std::nullopt);
  EXPECT_EQ(read_file(dir / "pipe"), std::nullopt);
  EXPECT_EQ(read_file(""), std::nullopt);
}

TEST(ReadFile, NothingForAFileWithoutReadPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads any file";
  testing::TempDir dir;
  testing::write_file(dir / "secret", "x");
  fs::permissions(dir / "secret", fs::perms::none);
  EXPECT_EQ(read_file(dir / "secret"), std::nullopt);
}

}  // namespace
}  // namespace velmora
