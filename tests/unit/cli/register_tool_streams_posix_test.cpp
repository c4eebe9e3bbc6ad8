// velmora-register export to a device and to a pipe: written as a stream,
// never replaced by a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <future>
#include <string>

#include "register_tool_fixture.h"
#include "support/registers.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST_F(RegisterTool, ExportToADeviceOrAPipeWritesAsAStream) {
  book({1, 2, 3});
  // A device stays the device.
  const Outcome null = tool({"export", "--csv", "/dev/null"});
  ASSERT_EQ(null.status, 0) << null.err;
  EXPECT_EQ(null.err, "Wrote 3 bookings to /dev/null\n");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // A pipe gets the whole CSV and stays a pipe.
  const std::string pipe = appdata / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto read_all = std::async(std::launch::async, [&] {
    const int fd = ::open(pipe.c_str(), O_RDONLY);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
  });
  const Outcome piped = tool({"export", "--csv", pipe});
  const std::string text = read_all.get();
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
  EXPECT_EQ(text.rfind("uhid,phid,bdate,", 0), 0u) << "a stream starts with the header row, no byte-order mark";
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(testing::files_in(appdata.path()).size(), 2u);  // Velmora and the pipe: no temporary file
}

}  // namespace
}  // namespace velmora
