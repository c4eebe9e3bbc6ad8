// The environment and the folders read from it.
#include "common/env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/native_path.h"
#include "common/paths.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using testing::ScopedEnv;

// The variable that names the user's home folder.
#ifdef _WIN32
constexpr const char* kHomeVariable = "USERPROFILE";
#else
constexpr const char* kHomeVariable = "HOME";
#endif

TEST(Environment, AVariableReadsBackAsItWasSetEmptyOrAbsentIncluded) {
  const std::optional<std::string> values[] = {
      std::nullopt,
      "",
      "C:\\Users\\Jos\xC3\xA9",
      "C:\\Users\\\xC5\x8Cta",
      "C:\\Users\\\xE0\xA4\x85\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xB2",
      std::string(5000, 'x'),  // longer than a first guess at its size
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v ? "\"" + v->substr(0, 40) + "\"" : "absent");
    ScopedEnv env("VELMORA_TEST_VARIABLE", v);
    EXPECT_EQ(env_var("VELMORA_TEST_VARIABLE"), v);
  }
  EXPECT_EQ(env_var("VELMORA_TEST_VARIABLE"), std::nullopt);  // given back at the end
}

TEST(DocumentsFolder, IsUnderAHomeFolderOfAnyName) {
  testing::TempDir dir;
  for (const char* user : {"Jos\xC3\xA9", "\xC5\x8Cta", "\xE0\xA4\x85\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xB2"}) {
    SCOPED_TRACE(user);
    const std::string home = dir / user;
    ScopedEnv env(kHomeVariable, home);
    EXPECT_EQ(home_dir(), home);
    EXPECT_EQ(utf8_path(documents_dir()), utf8_path(home) / "Documents" / "Velmora");
  }
}

}  // namespace
}  // namespace velmora
