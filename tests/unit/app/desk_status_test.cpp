// The desk's status file as another program may have left it.
#include "app/desk_status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace velmora {
namespace {

// A status file that can't be read must not stop the desk from noting new things. The first case
// nests 63 arrays inside the outer object, 64 levels in all, and is still read.
TEST(DeskStatus, AFileNestedTooDeepIsReadAsNoneAndReplacedByTheNextNote) {
  testing::TempDir storage;
  std::filesystem::create_directories(backups_dir(storage.path()));
  struct Case {
    std::string content;
    bool kept;
  } cases[] = {
      {R"({"backup": {"ok": true}, "other": )" + std::string(63, '[') + std::string(63, ']') + "}", true},
      {R"({"backup": {"ok": true}, "other": )" + std::string(100000, '[') + std::string(100000, ']') + "}", false},
  };
  for (const auto& c : cases) {
    testing::write_file(desk_status_file(storage.path()), c.content);
    EXPECT_EQ(read_desk_status(storage.path()).contains("backup"), c.kept);
    record_desk_status(storage.path(), "configuration", Json{{"ok", true}});
    const Json status = read_desk_status(storage.path());
    EXPECT_EQ(status["configuration"], Json({{"ok", true}}));
    // Recording adds to what could be read, so "other" outlives the new note in the first case. In
    // the second the note starts a fresh file.
    EXPECT_EQ(status.contains("other"), c.kept);
  }
}

}  // namespace
}  // namespace velmora
