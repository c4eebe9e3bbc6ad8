// The bridge's worker threads and the tokens by which the bridge tells the
// documents of a page apart.
#include <gtest/gtest.h>

#include <QString>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/shell/page_bridge.h"

namespace velmora::shell {
namespace {

// Every worker has the same stack, whatever the platform's default for a new
// thread (1 MB on Windows): a call that runs fine on one runs on all.
TEST(WorkerPool, EveryWorkerHasTheStackItIsGiven) {
  constexpr int kTasks = 4;
  std::mutex lock;
  std::condition_variable done;
  std::vector<unsigned> sizes;
  int waiting = kTasks;
  {
    WorkerPool pool;
    // The tasks wait for one another, so that each has a thread of its own.
    for (int i = 0; i < kTasks; ++i)
      pool.run([&] {
        std::unique_lock guard(lock);
        sizes.push_back(QThread::currentThread()->stackSize());
        if (--waiting == 0) done.notify_all();
        done.wait(guard, [&] { return waiting == 0; });
      });
  }
  ASSERT_EQ(sizes.size(), static_cast<std::size_t>(kTasks));
  for (unsigned size : sizes) EXPECT_EQ(size, WorkerPool::kStackSize);
  EXPECT_GE(WorkerPool::kStackSize, 8u * 1024 * 1024);
}

// The token goes into a script the bridge runs in the page, so only the
// bridge script's own form passes.
TEST(DocumentToken, OnlyHexadecimalGroupsJoinedByDashes) {
  struct Case {
    const char* token;
    bool ok;
  };
  const Case cases[] = {
      {"1a2b3c4d-5e6f7081-92a3b4c5-d6e7f809", true},
      {"0-0-0-0", true},
      {"", false},
      {"1A2B", false},  // the script writes lower case
      {"1a\"); alert(1); (\"", false},
      {"1a 2b", false},
      {"1a\\u0022", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_document_token(QString::fromUtf8(c.token)), c.ok) << c.token;
  EXPECT_FALSE(is_document_token(QString(65, QLatin1Char('a'))));
  EXPECT_TRUE(is_document_token(QString(64, QLatin1Char('a'))));
}

}  // namespace
}  // namespace velmora::shell
