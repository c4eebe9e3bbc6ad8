// What the slip, pad printing and the report header read from the
// configuration, with their fallbacks.
#include <gtest/gtest.h>

#include <memory>

#include "common/errors.h"
#include "config/hospital_config.h"

namespace velmora {
namespace {

// Fills a configuration straight from JSON, without a file or initialize_config. It is handed back
// through a pointer, so the HospitalConfig object itself is neither copied nor moved on return.
std::unique_ptr<HospitalConfig> loaded(const Json& data) {
  auto config = std::make_unique<HospitalConfig>();
  config->replace(data);
  return config;
}

TEST(ConfigReaders, TheDefaultsReadAsConfigured) {
  const auto held = loaded(default_config());
  const HospitalConfig& config = *held;
  SlipSettings slip = read_slip_settings(config);
  EXPECT_EQ(slip.hospital_name, "Demo Hospital");
  EXPECT_EQ(slip.address, "1 Demo Street, Demo Town 100001");
  EXPECT_EQ(slip.mobile, "+91 9000000000, +91 9000000000");
  // The blank after the colon belongs to the value; a reader that trimmed it would fail here and
  // at the pad's phidcode below.
  EXPECT_EQ(slip.phidcode, "PHID: ");
  EXPECT_EQ(slip.print_dialog, true);
  PadSettings pad = read_pad_settings(config);
  EXPECT_EQ(pad.positions, default_config()["layout"]["positions"]);
  // Comparing the text is stricter than comparing the values: 1 and 1.0 are equal as JSON numbers
  // but are written differently.
  EXPECT_EQ(pad.positions.dump(), default_config()["layout"]["positions"].dump());
  // The configured 20 differs from the fallback of 14 used when the member is absent, so this
  // shows that the value was really read.
  EXPECT_EQ(pad.font_size, 20);
  EXPECT_EQ(pad.phidcode, "PHID: ");
  ReportHeader header = read_report_header(config);
  EXPECT_EQ(header.hospital_name, "Demo Hospital");
  EXPECT_EQ(header.address, "1 Demo Street, Demo Town 100001");
  EXPECT_EQ(header.mobile, "+91 9000000000, +91 9000000000");
}

// A fallback stands in only for a member or section that is not there. A member set to null is
// present, so null itself reaches the slip, the pad and the header.
TEST(ConfigReaders, AbsentMembersAndSectionsFallBackButNullIsKept) {
  struct Case {
    const char* config;
    // The expectations are Json values because one column has to hold text, a boolean, a number or
    // null, depending on the row.
    Json name, address, mobile, phidcode, print_dialog;  // slip; header shares the first three
    Json positions, font_size;                           // pad
  };
  const Json na = "N/A", null = nullptr;
  // The first two rows show that a missing section and an empty one read alike. The third has one
  // member present while its neighbours fall back one by one. In the last, 9.5 must come through
  // as a fraction, not rounded to a whole font size.
  const Case cases[] = {
      {"{}", na, na, na, na, false, Json::object(), 14},
      {R"({"hospital": {}, "layout": {}})", na, na, na, na, false, Json::object(), 14},
      {R"({"hospital": {"hospital_name": "H"}})", "H", na, na, na, false, Json::object(), 14},
      {R"({"hospital": {"hospital_name": null, "address": null, "mobile": null, "phidcode": null,
           "print_dialog": null}, "layout": {"positions": null, "font_size": null}})",
       null, null, null, null, null, null, null},
      {R"({"layout": {"positions": {"date": [1, 2]}, "font_size": 9.5}})", na, na, na, na, false,
       Json::parse(R"({"date": [1, 2]})"), 9.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    const auto held = loaded(Json::parse(c.config));
    const HospitalConfig& config = *held;
    SlipSettings slip = read_slip_settings(config);
    EXPECT_EQ(slip.hospital_name, c.name);
    EXPECT_EQ(slip.address, c.address);
    EXPECT_EQ(slip.mobile, c.mobile);
    EXPECT_EQ(slip.phidcode, c.phidcode);
    EXPECT_EQ(slip.print_dialog, c.print_dialog);
    ReportHeader header = read_report_header(config);
    EXPECT_EQ(header.hospital_name, c.name);
    EXPECT_EQ(header.address, c.address);
    EXPECT_EQ(header.mobile, c.mobile);
    PadSettings pad = read_pad_settings(config);
    EXPECT_EQ(pad.positions, c.positions);
    EXPECT_EQ(pad.font_size, c.font_size);
    // The pad takes its phidcode from the hospital section, not from layout: the last row fills
    // only layout and still expects "N/A" here.
    EXPECT_EQ(pad.phidcode, c.phidcode);
  }
}

// Nothing has called replace yet, so the readers meet the configuration as it was constructed. One
// field of each reader is enough to show that they fall back instead of throwing.
TEST(ConfigReaders, BeforeStartUpEveryReaderFallsBack) {
  HospitalConfig config;
  EXPECT_EQ(read_slip_settings(config).hospital_name, "N/A");
  EXPECT_EQ(read_pad_settings(config).font_size, 14);
  EXPECT_EQ(read_report_header(config).mobile, "N/A");
}

// A section of the wrong type is not treated like a missing one: the readers throw Error and give
// no fallback. Each reader is affected only by the sections it uses.
TEST(ConfigReaders, ASectionThatIsNoObjectCannotBeRead) {
  {
    // With the hospital section a string, all three readers fail, although layout is a proper
    // object.
    const auto held = loaded(Json::parse(R"({"hospital": "Demo", "layout": {}})"));
    const HospitalConfig& config = *held;
    EXPECT_THROW(read_slip_settings(config), Error);
    EXPECT_THROW(read_report_header(config), Error);
    EXPECT_THROW(read_pad_settings(config), Error);  // its phidcode
  }
  {
    const auto held = loaded(Json::parse(R"({"hospital": {}, "layout": [1, 2]})"));
    const HospitalConfig& config = *held;
    // The slip reads nothing from layout, so the array there does not disturb it, while the pad
    // fails on the same data.
    EXPECT_NO_THROW(read_slip_settings(config));
    EXPECT_THROW(read_pad_settings(config), Error);
  }
  {
    // Here the root itself is an array, so no section can be looked up at all.
    const auto held = loaded(Json::parse("[1, 2]"));
    const HospitalConfig& config = *held;
    EXPECT_THROW(read_slip_settings(config), Error);
    EXPECT_THROW(read_pad_settings(config), Error);
    EXPECT_THROW(read_report_header(config), Error);
  }
}

}  // namespace
}  // namespace velmora
