// Replacing a file that another program holds open.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/native_path.h"
#include "support/held_file.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using testing::HeldFile;
using testing::kHoldersBlockReplace;
using testing::TempDir;

// Lists the direct entries of a folder as UTF-8 names. They are sorted because iteration order is
// unspecified, which lets the tests compare the whole list and so notice a leftover temporary
// file.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(utf8_path(folder))) names.push_back(path_utf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SafeReplace, AFileHeldOpenIsReplacedOrKeptWholeWithAMessageToActOn) {
  for (bool share_delete : {false, true}) {
    SCOPED_TRACE(share_delete ? "holder allows FILE_SHARE_DELETE" : "holder does not allow FILE_SHARE_DELETE");
    TempDir dir;
    const std::string file = dir / "05 Mar 2025_Dr_\xC5\x8Cta_fee_details.pdf";
    write_file_atomically(file, "this morning's report");
    HeldFile holder(file, share_delete);
    // Without an open holder the replace would meet no obstacle and the rest of the test would
    // prove nothing.
    ASSERT_TRUE(holder.is_open());

    // Set only when the write returns normally. The checks below choose the expected content by
    // it, so a refused write must leave the old text and a successful one the new. An exception of
    // another type is not caught here and fails the test.
    bool replaced = false;
    try {
      write_file_atomically(file, "the new report");
      replaced = true;
    } catch (const FileInUseError& e) {
      EXPECT_EQ(e.path(), file);
      EXPECT_EQ(std::string(e.what()), file + " is open in another program; close it and try again");
    }
    // This is the one combination whose outcome is fixed. In the others the replace may succeed or
    // be refused, as long as the file stays whole.
    if (kHoldersBlockReplace && !share_delete) {
      EXPECT_FALSE(replaced);
    }
    // Either way the name holds one whole content, the holder keeps reading
    // what it opened, and no temporary file stays behind.
    EXPECT_EQ(read_file(file), replaced ? "the new report" : "this morning's report");
    EXPECT_EQ(holder.read_all(), "this morning's report");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{path_utf8(utf8_path(file).filename())});
  }
}

TEST(SafeReplace, AHolderThatLetsGoWhileTheReplaceWaitsGetsTheNewFile) {
  TempDir dir;
  const std::string file = dir / "report.pdf";
  write_file_atomically(file, "old");
  HeldFile holder(file, false);
  ASSERT_TRUE(holder.is_open());
  // The new content is staged by hand in the sibling file, so that commit_file can be called
  // directly with a retry of the test's own.
  const std::string tmp = temporary_sibling(file);
  testing::write_file(tmp, "new");

  int waits = 0;
  // The callback runs between attempts and receives a number that counts from 1. Where holders
  // block, the first attempt fails, the callback sees 1 while waits is still 0, and closing the
  // holder there lets the next attempt through.
  ReplaceRetry retry{5, std::chrono::milliseconds(1), [&](int attempt) {
                       EXPECT_EQ(attempt, waits + 1);
                       ++waits;
                       holder.close();  // the viewer is closed while the replace waits
                     }};
  commit_file(tmp, file, retry);
  EXPECT_EQ(read_file(file), "new");
  // One wait is enough once the holder is gone. Where an open file does not block a replace, the
  // first attempt succeeds and the callback is not called.
  EXPECT_EQ(waits, kHoldersBlockReplace ? 1 : 0);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"report.pdf"});
}

TEST(SafeReplace, AFolderInTheWayFailsAtOnceWithoutWaiting) {
  TempDir dir;
  // Creating the inner folder makes report.pdf itself a folder, and one that is not empty.
  fs::create_directories(utf8_path(dir / "report.pdf/inside"));
  const std::string tmp = temporary_sibling(dir / "report.pdf");
  testing::write_file(tmp, "new");
  int waits = 0;
  ReplaceRetry retry{5, std::chrono::milliseconds(1), [&](int) { ++waits; }};
  try {
    commit_file(tmp, dir / "report.pdf", retry);
    FAIL() << "replaced a folder";
  } catch (const FileInUseError&) {
    FAIL() << "a folder is not a file held open";
  } catch (const std::system_error&) {
  }
  // Waiting cannot turn a folder into a file, so the error must come without a single call of the
  // callback.
  EXPECT_EQ(waits, 0);
  // The temporary file must be gone after a failed commit too, not just after a successful one.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"report.pdf"});
}

TEST(SafeReplace, TwoWritersOfOneNameEachLeaveAWholeFileOrSaySo) {
  TempDir dir;
  const std::string file = dir / "Fee_History.xlsx";
  constexpr int kWrites = 20;
  // Gives 100000 copies of the writer's letter and then the write's number: writer 1 and write 7
  // give a run of b ending in "7". A file mixed from two writes, or cut short, therefore matches
  // no recorded content.
  auto content = [](int writer, int n) {
    return std::string(100000, static_cast<char>('a' + writer)) + std::to_string(n);
  };
  // Each thread appends only to its own vector, so no lock is needed. The main thread reads them
  // after both joins.
  std::vector<std::string> written[2];
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      for (int n = 0; n < kWrites; ++n) {
        // Nothing may leave the thread: an exception there ends the program.
        try {
          write_file_atomically(file, content(w, n));
          // Recorded only after the write has returned, so a write refused with FileInUseError
          // does not count as a possible final content.
          written[w].push_back(content(w, n));
        } catch (const FileInUseError&) {
        } catch (...) {
          ++unexpected;
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(unexpected.load(), 0);
  const std::optional<std::string> last = read_file(file);
  ASSERT_TRUE(last);
  // Which writer comes last is left to the scheduler, so the content of any finished write is
  // accepted.
  const bool from_a_writer = std::find(written[0].begin(), written[0].end(), *last) != written[0].end() ||
                             std::find(written[1].begin(), written[1].end(), *last) != written[1].end();
  EXPECT_TRUE(from_a_writer) << "the file holds " << last->size() << " bytes that no writer finished";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Fee_History.xlsx"});
}

}  // namespace
}  // namespace velmora
