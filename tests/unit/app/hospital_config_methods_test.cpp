// get_hospital_config, update_pad_layout and update_desk_settings: the
// configuration read back as the program holds it, and the pad layout and the
// desk's own choices changed under the rules of the hospital details' update.
#include <gtest/gtest.h>

#include "app/api.h"
#include "config_update_fixture.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::read_file;

// Exercises the bridge's configuration methods over the fixture's HospitalConfig and checks both
// places where a setting lives: memory, through config.snapshot(), and the file, through
// restarted() or the bytes at json_path. Each call builds a new Api over the same config, so
// whatever carries over from one call to the next is held by config or its file. Tests that use
// the fixture's config start it first with start() or start_with(). The last test initializes a
// HospitalConfig of its own, because it needs a start-up that cannot use its file.
struct HospitalConfigMethods : ConfigUpdate {
  Json call(const std::string& method, Json args) {
    ApiContext context;
    context.config = &config;
    return Api(context).call(method, args);
  }
  Json update_pad_layout(const Json& layout) { return call("update_pad_layout", Json::array({layout})); }
};

TEST_F(HospitalConfigMethods, TheConfigurationIsAnsweredAsHeldInMemoryWithItsMembersInOrder) {
  start_with(
      R"({"hospital": {"phidcode": "KC-", "hospital_name": "Kinder Care"}, "layout": {"font_size": 12}, "audit": [1]})");
  // Both checks compare dumped text, so a change in the order of members fails as well as a change
  // of value. The literal also catches the case where the answer and the snapshot are reordered
  // alike.
  const Json answer = call("get_hospital_config", Json::array());
  EXPECT_EQ(answer.dump(), config.snapshot().dump());
  EXPECT_EQ(answer.dump(),
            R"({"hospital":{"phidcode":"KC-","hospital_name":"Kinder Care"},"layout":{"font_size":12},"audit":[1]})");
}

TEST_F(HospitalConfigMethods, ANewLayoutReplacesTheSectionInFileAndMemoryAndNothingElse) {
  start();
  const Json layout =
      Json::parse(R"({"positions": {"phid": [12.5, 20], "date": [80, 20]}, "font_size": 18, "offset": [-1.5, 2]})");
  EXPECT_EQ(update_pad_layout(layout), "Pad layout updated successfully");
  // The expected configuration is the default with one section assigned whole. A member left over
  // from the old layout, or a change in another section, would make the dumps differ.
  Json expected = default_config();
  expected["layout"] = layout;
  EXPECT_EQ(config.snapshot().dump(), expected.dump());
  EXPECT_EQ(restarted().dump(), expected.dump());
  // The next reader (a pad print) sees it at once.
  EXPECT_EQ(call("get_hospital_config", Json::array())["layout"], layout);
}

TEST_F(HospitalConfigMethods, ALayoutPadPrintingWouldRefuseChangesNothing) {
  start();
  const std::string before = read_file(json_path);
  // Each layout has one fault and is otherwise acceptable. An empty positions object passes its
  // own check, which is why the cases with {} get as far as font_size or offset. A size of 100001
  // and the text "12" are refused in the same words.
  struct Case {
    const char* layout;
    const char* answer;
  } cases[] = {
      {R"([])", "Error: the pad layout must be an object, not array"},
      {R"({"positions": []})", "Error: the layout's positions must be an object, not []"},
      {R"({"positions": {"p_age": [100]}})",
       "Error: the position of \"p_age\" must be two numbers (x and y in millimetres), not [100]"},
      {R"({"positions": {}, "font_size": 100001})", "Error: the layout's font_size must be a number of printer pixels"},
      {R"({"positions": {}, "font_size": "12"})", "Error: the layout's font_size must be a number of printer pixels"},
      {R"({"positions": {}, "offset": [1]})",
       "Error: the layout's offset must be two numbers (x and y in millimetres), not [1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    const std::string answer = update_pad_layout(Json::parse(c.layout)).get<std::string>();
    // rfind with position 0 finds a match only at the start, so c.answer is a required beginning
    // and the message may go on after it.
    EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
    EXPECT_EQ(read_file(json_path), before);
    EXPECT_EQ(config.snapshot().dump(), default_config().dump());
  }
}

TEST_F(HospitalConfigMethods, DeskSettingsAreKeptInTheirOwnSectionAndUnusableOnesChangeNothing) {
  start();
  const Json settings = Json::parse(R"({"after_save": "pad", "theme": "large"})");
  EXPECT_EQ(call("update_desk_settings", Json::array({settings})), "Desk settings updated successfully");
  // The section is expected exactly as sent: theme is stored beside after_save.
  Json expected = default_config();
  expected["desk"] = settings;
  EXPECT_EQ(config.snapshot().dump(), expected.dump());
  EXPECT_EQ(restarted().dump(), expected.dump());

  // Taken after the successful update, so a refusal must leave the settings just saved, not the
  // defaults.
  const std::string before = read_file(json_path);
  struct Case {
    const char* settings;
    const char* answer;
  } cases[] = {
      {R"("pad")", "Error: the desk settings must be an object, not string"},
      {R"({"after_save": "print"})", R"(Error: the desk's after_save must be "slip" or "pad", not "print")"},
      {R"({"after_save": null})", R"(Error: the desk's after_save must be "slip" or "pad", not null)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    EXPECT_EQ(call("update_desk_settings", Json::array({Json::parse(c.settings)})), c.answer);
    EXPECT_EQ(read_file(json_path), before);
    EXPECT_EQ(config.snapshot().dump(), expected.dump());
  }
}

TEST_F(HospitalConfigMethods, AFileThatCouldNotBeUsedAtStartUpIsLeftAsItIs) {
  // A folder where the file belongs: start-up uses the defaults and leaves it.
  HospitalConfig unreadable;
  const std::string folder = dir / "folder-at-the-path";
  std::filesystem::create_directory(folder);
  initialize_config(unreadable, folder, dir / "no-image.png");
  ApiContext context;
  context.config = &unreadable;
  // The layout itself is acceptable, so the refusal can come only from the failed start-up. The
  // reason after the last colon is not compared.
  const std::string answer =
      Api(context).call("update_pad_layout", Json::array({Json::parse(R"({"positions": {}})")})).get<std::string>();
  EXPECT_EQ(answer.rfind("Error: the configuration file " + folder + " could not be used at start-up: ", 0), 0u)
      << answer;
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
}  // namespace velmora
