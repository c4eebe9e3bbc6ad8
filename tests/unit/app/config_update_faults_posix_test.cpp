// update_hospital_config under faults that take a process of its own: killed at
// a random moment in a forked child, the file is never left half-written; on a
// full disk (a child whose files cannot grow), nothing changes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "config/hospital_config.h"
#include "config_update_fixture.h"
#include "page_answers.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using testing::read_file;
using testing::update_hospital_config;

// The details written by version `i` of a crash-test round.
Json crash_details(int round, int i) {
  return {{"hospital_name", "round " + std::to_string(round) + " version " + std::to_string(i)},
          // Large enough that the file spans many blocks, within what one
          // update may hold.
          {"address", std::string(60 * 1024, static_cast<char>('a' + (i % 26)))},
          {"mobile", std::to_string(i)}};
}

TEST_F(ConfigUpdate, AKilledUpdateLeavesEitherTheOldOrTheNewFile) {
  start();
  std::mt19937 random(20240607);
  std::uniform_int_distribution<int> pause_us(0, 15000);
  std::string previous = read_file(json_path);
  int rounds_with_new_versions = 0;
  for (int round = 0; round < 150; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) update_hospital_config(config, crash_details(round, i));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    // The first round waits until a new version is in place, so that at least
    // one round reads a new file however slow the machine (or a sanitizer).
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         round == 0 && read_file(json_path) == previous && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);

    const std::string text = read_file(json_path);
    if (text == previous) continue;
    Json parsed = Json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << "round " << round << ": the file does not parse";
    const std::string name = parsed["hospital"]["hospital_name"].get<std::string>();
    const std::string prefix = "round " + std::to_string(round) + " version ";
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    Json written = default_config();
    const Json details = crash_details(round, std::stoi(name.substr(prefix.size())));
    for (const char* key : {"hospital_name", "address", "mobile"}) written["hospital"][key] = details[key];
    ASSERT_EQ(text, config_file_text(written)) << "round " << round;
    previous = text;
    ++rounds_with_new_versions;
  }
  EXPECT_GT(rounds_with_new_versions, 0);
}

TEST_F(ConfigUpdate, AFullDiskKeepsTheOldFileAndMemory) {
  start();
  const std::string before = read_file(json_path);
  // The new file would pass the limit; the old one is below it.
  const std::string answer = testing::with_file_size_limit(static_cast<long>(before.size()) + 100, [&] {
    const std::string name(400, 'N');
    return update_hospital_config(config, {{"hospital_name", name}, {"address", "A"}, {"mobile", "M"}}) + "\n" +
           read_slip_settings(config).hospital_name.get<std::string>();
  });
  EXPECT_EQ(answer.rfind("Error: ", 0), 0u) << answer;
  EXPECT_NE(answer.find("File too large"), std::string::npos) << answer;
  EXPECT_EQ(answer.substr(answer.find('\n') + 1), "Demo Hospital");
  EXPECT_EQ(read_file(json_path), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace velmora
