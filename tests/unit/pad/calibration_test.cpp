// The pad's calibration page through a recording printer (600 dpi across,
// 300 down): its rulers, each layout entry's label and cross, and where a
// failure stops it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/errors.h"
#include "printouts/pad/pad.h"
#include "recording_printer.h"

namespace velmora {
namespace {

using pad::testing::RecordingPrintSystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Holds one configuration and one recorder, so a test compares the calls of its own run alone.
// print_error() gives the Error's text, or an empty string when the page printed; an exception of
// another type escapes and fails the test.
struct Calibrated {
  explicit Calibrated(Json data) { config.replace(std::move(data)); }
  HospitalConfig config;
  RecordingPrintSystem printers;
  std::string print_error() {
    try {
      print_calibration(config, printers);
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }
};

Json layout(Json positions, Json offset = nullptr) {
  Json data = {{"layout", {{"positions", std::move(positions)}, {"font_size", 30}}}};
  // A null offset leaves the key out, which differs from a key that holds null: the page refuses
  // the latter.
  if (!offset.is_null()) data["layout"]["offset"] = std::move(offset);
  return data;
}

bool has(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

TEST(PadCalibration, IsOneJobOfItsOwnNameWithTheLayoutsFont) {
  Calibrated c(layout(Json::object()));
  print_calibration(c.config, c.printers);
  const auto& calls = c.printers.rec.calls;
  ASSERT_GE(calls.size(), 8u);
  // Both resolutions are read before the job starts, and the font is in place before anything is
  // drawn.
  EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 8),
              ElementsAre("default_printer", "open_printer Pad printer", "horizontal_resolution", "vertical_resolution",
                          "start_document Pad Calibration", "start_page", "create_font Arial 30 500", "select_font"));
  // The job is closed before the font and the device are released.
  EXPECT_THAT(std::vector<std::string>(calls.end() - 4, calls.end()),
              ElementsAre("end_page", "end_document", "release font", "release device"));
}

TEST(PadCalibration, RulersTickEachMillimetreAndNumberEachTen) {
  Calibrated c(layout(Json::object()));
  print_calibration(c.config, c.printers);
  const auto lines = c.printers.lines();
  const auto texts = c.printers.drawn();
  // The two rulers' edges: 200 mm across the top, 280 mm down the left.
  EXPECT_TRUE(has(lines, "line 0 0 4724 0"));
  // 280 mm / 25.4 * 300 is 3307.09, cut to 3307.
  EXPECT_TRUE(has(lines, "line 0 0 0 3307"));
  struct Tick {
    const char* name;
    std::string line;
  };
  // Ticks 2 mm long, 3.5 mm at each 5 mm, 5 mm at each 10 mm; across at
  // 600 dpi from the top edge, down at 300 dpi from the left edge.
  const std::vector<Tick> ticks = {
      {"0 across", "line 0 0 0 59"},       {"1 mm across", "line 23 0 23 23"}, {"5 mm across", "line 118 0 118 41"},
      {"10 mm across", "line 236 0 236 59"}, {"200 mm across", "line 4724 0 4724 59"},
      {"1 mm down", "line 0 11 47 11"},    {"5 mm down", "line 0 59 82 59"},   {"10 mm down", "line 0 118 118 118"},
      {"280 mm down", "line 0 3307 118 3307"},
  };
  // A tick's length lies along the other axis and uses that axis's resolution: 2 mm is 23 pixels
  // down from the top ruler but 47 across from the left one.
  for (const auto& t : ticks) EXPECT_TRUE(has(lines, t.line)) << t.name << ": " << t.line;
  // One tick per millimetre on each ruler, besides the two edges.
  EXPECT_EQ(lines.size(), 2u + 201 + 281);
  // Numbers beside every tenth tick, 0.5 mm beyond it and below (or right
  // of) the tick's end; none at 0, where the rulers meet.
  EXPECT_TRUE(has(texts, "text_out 248 64 10"));    // 10.5 mm across, 5.5 mm down
  EXPECT_TRUE(has(texts, "text_out 4736 64 200"));  // 200.5 mm across
  // Each coordinate is cut toward zero on its own: 5.5 mm at 600 dpi is 129.9 and gives 129, 10.5
  // mm at 300 dpi is 124.02 and gives 124.
  EXPECT_TRUE(has(texts, "text_out 129 124 10"));   // 5.5 mm across, 10.5 mm down
  EXPECT_TRUE(has(texts, "text_out 129 3312 280"));
  EXPECT_THAT(texts, Not(Contains(EndsWith(" 0"))));
  // 10 to 200 gives 20 numbers across, 10 to 280 gives 28 down.
  EXPECT_EQ(texts.size(), 20u + 28);
}

TEST(PadCalibration, EachEntrysLabelStandsAtItsPositionPlusTheOffsetUnderACross) {
  struct Case {
    const char* name;
    Json offset;
    std::vector<std::string> entry;  // the calls after the rulers
  };
  // The entries are drawn in the order written here, not by name. conslt_fee has no label of its
  // own and shows its key.
  const Json positions = {{"p_name", {100, 50}}, {"date", {20.5, 10}}, {"conslt_fee", {0, 0}}};
  // The ends of a cross are converted from millimetres, not counted from the centre's pixel: at
  // 100 mm the left end is 98 mm, 2314 pixels, where 2362 less 47 would be 2315. At [0, 0] the
  // arms reach into negative coordinates.
  const std::vector<Case> cases = {
      {"no offset",
       nullptr,
       // 100 mm across is 2362, 50 mm down 590; the cross's arms are 2 mm.
       {"text_out 2362 590 Patient Name", "line 2314 590 2409 590", "line 2362 566 2362 614",
        "text_out 484 118 Date", "line 437 118 531 118", "line 484 94 484 141",
        "text_out 0 0 conslt_fee", "line -47 0 47 0", "line 0 -23 0 23"}},
      {"offset",
       {2.5, -1},
       // [102.5, 49], [23, 9], [2.5, -1].
       {"text_out 2421 578 Patient Name", "line 2374 578 2468 578", "line 2421 555 2421 602",
        "text_out 543 106 Date", "line 496 106 590 106", "line 543 82 543 129",
        "text_out 59 -11 conslt_fee", "line 11 -11 106 -11", "line 59 -35 59 11"}},
  };
  Calibrated bare(layout(Json::object()));
  print_calibration(bare.config, bare.printers);
  // A layout with no entries draws the rulers alone, so its call count less the four closing calls
  // is where an entry's calls begin.
  const std::size_t rulers = bare.printers.rec.calls.size() - 4;  // before end_page
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Calibrated c(layout(positions, tc.offset));
    print_calibration(c.config, c.printers);
    const auto& calls = c.printers.rec.calls;
    // The exact count rules out extra calls and keeps the iterators below in range.
    ASSERT_EQ(calls.size(), rulers + tc.entry.size() + 4);
    EXPECT_THAT(std::vector<std::string>(calls.begin() + rulers, calls.end() - 4), ElementsAreArray(tc.entry));
  }
}

// The page checks the positions before it starts, so the good p_name is not drawn either;
// direct_print finds such a fault only on reaching the entry, with the job under way.
TEST(PadCalibration, LayoutFaultsAreNamedBeforeThePrinter) {
  struct Case {
    const char* name;
    Json data;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a position of one number", layout({{"p_name", {10, 10}}, {"p_age", {100}}}),
       "padprint_calibration: the position of \"p_age\" must be two numbers (x and y in millimetres), not [100]"},
      {"positions not an object", layout(Json::array()),
       "padprint_calibration: the layout's positions must be an object, not []"},
      {"font_size a text", Json{{"layout", {{"font_size", "big"}}}},
       "padprint_calibration: the layout's font_size must be"},
      {"layout not an object", Json{{"layout", 3}},
       "padprint_calibration: the hospital configuration's layout section is not an object"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Calibrated c(tc.data);
    // Part of the text is enough, as the font_size message goes on after the words given.
    EXPECT_THAT(c.print_error(), HasSubstr(tc.message));
    EXPECT_THAT(c.printers.rec.calls, IsEmpty());
  }
}

TEST(PadCalibration, PrinterFailuresStopItAndAStartedJobIsAborted) {
  struct Case {
    const char* step;
    int call;
    const char* message;
    std::vector<std::string> tail;
  };
  const std::vector<std::string> aborted = {"abort_document", "release font", "release device"};
  // The tail grows with what was open at the time: nothing to release when no printer was opened,
  // otherwise abort, font, device. A failed end_document still leads to an abort.
  const std::vector<Case> cases = {
      {"default_printer", 1, "padprint_calibration: no default printer is set", {"default_printer"}},
      {"open_printer", 1, "padprint_calibration: cannot open the printer Pad printer", {"open_printer Pad printer"}},
      {"line", 3, "padprint_calibration: line failed on the device", aborted},
      {"text_out", 1, "padprint_calibration: text_out failed on the device", aborted},
      {"end_document", 1, "padprint_calibration: end_document failed on the device",
       {"end_document FAILED", "abort_document", "release font", "release device"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.step);
    Calibrated c(layout({{"p_name", {10, 10}}}));
    c.printers.rec.failing_step = tc.step;
    // The step fails at the call with this number: line with 3 breaks off within the rulers.
    c.printers.rec.failing_call = tc.call;
    EXPECT_EQ(c.print_error(), tc.message);
    const auto& calls = c.printers.rec.calls;
    ASSERT_GE(calls.size(), tc.tail.size());
    EXPECT_THAT(std::vector<std::string>(calls.end() - tc.tail.size(), calls.end()), ElementsAreArray(tc.tail));
    // The match is on the whole string, so the recorded "end_document FAILED" passes.
    EXPECT_THAT(calls, Not(Contains("end_document")));
  }
}

}  // namespace
}  // namespace velmora
