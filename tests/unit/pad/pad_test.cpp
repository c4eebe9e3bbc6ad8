// Pad printing through a recording printer: the sequence of device calls, the
// printed lines, and where each failure stops the job.
#include "printouts/pad/pad.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/errors.h"
#include "recording_printer.h"

namespace velmora {
namespace {

using pad::testing::RecordingPrintSystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Prints as "07-03-2025 09:05 PM", an evening hour so that a 24-hour clock would show.
const LocalTime kEvening{2025, 3, 7, 21, 5, 0};

// A booking with a value for each line of the default layout. Its date differs from kEvening, so a
// line that took the date from the booking instead of the clock would be noticed.
Json booking() {
  return Json{{"phid", 42},
              {"p_name", "Asha Rao"},
              {"fathername", "Ravi Rao"},
              {"p_age", 30},
              {"gender", "F"},
              {"p_address", "12 Hill Road, Pune"},
              {"p_mob_nu", "9876543210"},
              {"drname", "Dr. Mehta"},
              {"p_type", "New"},
              {"date", "01-01-2000"}};
}

// The configuration as start-up would hold it for `data`.
struct Configured {
  // replace() puts the data in place before the first print, so a test that wants other settings
  // passes them here or calls replace() between prints.
  explicit Configured(Json data = default_config()) { config.replace(std::move(data)); }
  HospitalConfig config;
  FixedClock clock{kEvening};
  RecordingPrintSystem printers;
  void print(const Json& pinfo) { direct_print(config, printers, clock, pinfo); }
  // The message the call rejects with, or "" when it printed.
  std::string print_error(const Json& pinfo) {
    try {
      print(pinfo);
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }
};

// The calls of a job that opened the printer and reached its page, before any
// line (the fake printer answers 600 dpi across, 300 down).
std::vector<std::string> job_opening(int font_height) {
  // create_font stands at index 6, which the font size test relies on, and start_document at index
  // 4, where the failure cases cut the list.
  return {"default_printer",
          "open_printer Pad printer",
          "horizontal_resolution",
          "vertical_resolution",
          "start_document Direct Print Job",
          "start_page",
          "create_font Arial " + std::to_string(font_height) + " 500",
          "select_font"};
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The default layout's five lines for booking(), in the order of its keys.
const std::vector<std::string> kDefaultLines = {
    "text_out 2362 1181 Patient Name : Asha Rao",       // [100, 100]
    "text_out 2362 1771 Address : 12 Hill Road, Pune",  // [100, 150]
    "text_out 2362 2362 Age : 30 / F",                  // [100, 200]
    "text_out 2362 2952 Mobile No : 9876543210",        // [100, 250]
    "text_out 2362 590 PHID : 000042",                  // [100, 50]: highest on the page, drawn last
};

TEST(PadPrint, DefaultLayoutDrawsOneLinePerPositionInKeyOrder) {
  Configured c;
  c.print(booking());
  EXPECT_THAT(c.printers.rec.calls,
              ElementsAreArray(concat(concat(job_opening(20), kDefaultLines),
                                      {"end_page", "end_document", "release font", "release device"})));
}

TEST(PadPrint, NoPositionsGiveOneEmptyPageWithoutReadingTheBooking) {
  struct Case {
    const char* name;
    Json config;
    int font_height;
  };
  // The height comes from font_size when there is one, with or without positions; the last two
  // cases show the fallback of 14.
  const std::vector<Case> cases = {
      {"empty positions", {{"layout", {{"positions", Json::object()}, {"font_size", 20}}}}, 20},
      {"layout without positions", {{"layout", {{"font_size", 16}}}}, 16},
      {"no layout section", {{"hospital", {{"phidcode", "PHID: "}}}}, 14},
      {"empty configuration", Json::object(), 14},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Configured c(tc.config);
    // Not an object: reading it would fail the call.
    c.print(Json::array({"not", "a", "booking"}));
    EXPECT_THAT(c.printers.rec.calls,
                ElementsAreArray(concat(job_opening(tc.font_height),
                                        {"end_page", "end_document", "release font", "release device"})));
  }
}

// Nothing is released or aborted in either case, since no device was obtained and no job begun.
TEST(PadPrint, PrinterThatCannotBeReachedRejectsBeforeAnyJob) {
  struct Case {
    const char* step;
    std::vector<std::string> calls;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"default_printer", {"default_printer"}, "padprint: no default printer is set"},
      {"open_printer",
       {"default_printer", "open_printer Pad printer"},
       "padprint: cannot open the printer Pad printer"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.step);
    Configured c;
    c.printers.rec.failing_step = tc.step;
    EXPECT_EQ(c.print_error(booking()), tc.message);
    EXPECT_THAT(c.printers.rec.calls, ElementsAreArray(tc.calls));
  }
}

// A case fails either a device step or the data: change edits the settings and the booking before
// the print, and the expected calls are the first part of job_opening(20) followed by tail.
TEST(PadPrint, FailureOnceTheJobStartedAbortsItAndReleasesEverything) {
  struct Case {
    const char* name;
    const char* failing_step;  // of the device, or "" for a fault in the settings or the booking
    int failing_call;
    std::function<void(Json& config, Json& pinfo)> change;
    std::size_t opening;            // how many calls of job_opening(20) come first
    std::vector<std::string> tail;  // and what follows them
    const char* message;
  };
  const auto none = [](Json&, Json&) {};
  const auto& L = kDefaultLines;
  // The cleanup once the font exists. Cases that fail earlier list a shorter one, with no font to
  // release.
  const std::vector<std::string> released = {"abort_document", "release font", "release device"};
  // How far the job got decides the cleanup: a failed start_document leaves no job to abort, a
  // failed create_font no font to release. Data faults show up only when their line is reached,
  // after the earlier ones are drawn: phidcode belongs to the fifth line, so four precede it.
  const std::vector<Case> cases = {
      {"start_document",
       "start_document",
       1,
       none,
       4,
       {"start_document Direct Print Job FAILED", "release device"},
       "start_document failed"},
      {"start_page",
       "start_page",
       1,
       none,
       5,
       {"start_page FAILED", "abort_document", "release device"},
       "start_page failed"},
      {"create_font",
       "create_font",
       1,
       none,
       6,
       {"create_font Arial 20 500 FAILED", "abort_document", "release device"},
       "create_font failed"},
      {"select_font", "select_font", 1, none, 7, concat({"select_font FAILED"}, released), "select_font failed"},
      {"third text_out", "text_out", 3, none, 8, concat({L[0], L[1], L[2] + " FAILED"}, released), "text_out failed"},
      {"end_page", "end_page", 1, none, 8, concat(concat(L, {"end_page FAILED"}), released), "end_page failed"},
      {"end_document", "end_document", 1, none, 8, concat(concat(L, {"end_page", "end_document FAILED"}), released),
       "end_document failed"},
      {"one number", "", 0, [](Json& cfg, Json&) { cfg["layout"]["positions"]["p_age"] = {100}; }, 8,
       concat({L[0], L[1]}, released), "the position of \"p_age\" must be two numbers"},
      {"three numbers", "", 0,
       [](Json& cfg, Json&) {
         // p_age is the third entry, so two lines are on the page when its position is read.
         cfg["layout"]["positions"]["p_age"] = {1, 2, 3};
       },
       8, concat({L[0], L[1]}, released), "the position of \"p_age\" must be two numbers"},
      {"a text for a number", "", 0,
       [](Json& cfg, Json&) {
         // One element of the wrong type is enough to refuse the pair; the text is not converted
         // to a number.
         cfg["layout"]["positions"]["p_age"] = {100, "200"};
       },
       8, concat({L[0], L[1]}, released), "not [100,\"200\"]"},
      {"a boolean for a number", "", 0,
       [](Json& cfg, Json&) {
         // true is not taken as 1. p_address is the second entry, so one line comes before the
         // fault.
         cfg["layout"]["positions"]["p_address"] = {true, 1};
       },
       8, concat({L[0]}, released), "the position of \"p_address\" must be two numbers"},
      {"a position that is no array", "", 0, [](Json& cfg, Json&) { cfg["layout"]["positions"]["p_name"] = "100,100"; },
       8, released, "the position of \"p_name\" must be two numbers"},
      {"a position beyond the device", "", 0,
       [](Json& cfg, Json&) {
         // 1e12 mm is about 2.4e13 pixels at 600 dpi, more than a 32-bit coordinate holds. The
         // other number is in range, so x alone is at fault.
         cfg["layout"]["positions"]["p_mob_nu"] = {1e12, 250};
       },
       8, concat({L[0], L[1], L[2]}, released), "outside the printer's coordinates"},
      {"phidcode not text", "", 0, [](Json& cfg, Json&) { cfg["hospital"]["phidcode"] = 7; }, 8,
       concat({L[0], L[1], L[2], L[3]}, released), "the configured phidcode must be text, not 7"},
      {"phidcode null", "", 0, [](Json& cfg, Json&) { cfg["hospital"]["phidcode"] = nullptr; }, 8,
       concat({L[0], L[1], L[2], L[3]}, released), "phidcode must be text, not null"},
      {"booking not an object", "", 0, [](Json&, Json& pinfo) { pinfo = Json::array({42}); }, 8, released,
       "the patient info must be an object, not array"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Fresh copies for each case, because change edits them; it has to run before Configured takes
    // the settings.
    Json cfg = default_config();
    Json pinfo = booking();
    tc.change(cfg, pinfo);
    Configured c(cfg);
    c.printers.rec.failing_step = tc.failing_step;
    c.printers.rec.failing_call = tc.failing_call;
    std::string message = c.print_error(pinfo);
    EXPECT_THAT(message, HasSubstr(tc.message));
    // rfind with position 0 tests only the start of the text: the message must begin with this
    // prefix.
    EXPECT_EQ(message.rfind("padprint: ", 0), 0u) << message;
    std::vector<std::string> opening = job_opening(20);
    // For start_page, an opening of 5 keeps the calls up to start_document; the failed call itself
    // comes from tail.
    opening.resize(tc.opening);
    EXPECT_THAT(c.printers.rec.calls, ElementsAreArray(concat(opening, tc.tail)));
  }
}

// These faults are found before the printer is asked for, unlike a single bad position, which the
// test above finds halfway down the page.
TEST(PadPrint, SettingsThatNoLineCanBePrintedWithRejectBeforeThePrinter) {
  struct Case {
    const char* name;
    Json config;
    const char* message;
  };
  // Both values are stored as given. A null font_size is therefore a present key and is refused,
  // while a font_size left out falls back to 14.
  auto layout = [](Json positions, Json font_size) {
    return Json{{"layout", {{"positions", std::move(positions)}, {"font_size", std::move(font_size)}}}};
  };
  // A valid position, so that font_size is the only fault in the cases that use it.
  const Json one = {{"p_name", {10, 10}}};
  // -100001 is the first whole number below the range. 1e9 is a floating-point value, which is why
  // the message shows it as 1000000000.0.
  const std::vector<Case> cases = {
      {"positions an array", layout(Json::array({10, 10}), 20),
       "the layout's positions must be an object, not [10,10]"},
      {"positions null", layout(nullptr, 20), "positions must be an object, not null"},
      {"font_size a text", layout(one, "20"),
       "font_size must be a number of printer pixels from -100000 to 100000, not \"20\""},
      {"font_size huge", layout(one, 1e9), "not 1000000000.0"},
      {"font_size hugely negative", layout(one, -100001), "not -100001"},
      {"font_size null", layout(one, nullptr), "not null"},
      {"font_size a boolean", layout(one, true), "not true"},
      {"layout not an object", Json{{"layout", "big"}}, "the hospital configuration's layout section is not an object"},
      {"hospital not an object", Json{{"hospital", 1}},
       "the hospital configuration's hospital section is not an object"},
      {"configuration not an object", Json::array(), "the hospital configuration is not an object"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Configured c(tc.config);
    std::string message = c.print_error(booking());
    EXPECT_THAT(message, HasSubstr(tc.message));
    EXPECT_EQ(message.rfind("padprint: ", 0), 0u) << message;
    EXPECT_THAT(c.printers.rec.calls, IsEmpty());
  }
}

// GDI's heights, on every device: positive the cell, negative the
// characters' em, 0 the default; a fraction is cut toward zero.
TEST(PadPrint, FontSizeIsTheDevicesHeightCutToWholePixels) {
  // 20.7 becomes 20 and -12.9 becomes -12, not -13 as rounding down would give. The limits of
  // 100000 and -100000 are themselves allowed, and 0 is kept rather than replaced by the fallback.
  const struct {
    Json font_size;
    const char* font;
  } cases[] = {
      {20.7, "create_font Arial 20 500"}, {0, "create_font Arial 0 500"},     {0.9, "create_font Arial 0 500"},
      {-12, "create_font Arial -12 500"}, {-12.9, "create_font Arial -12 500"}, {100000, "create_font Arial 100000 500"},
      {-100000, "create_font Arial -100000 500"},
  };
  for (const auto& tc : cases) {
    // Without positions the job has only its opening and closing calls, and the font is made all
    // the same.
    Configured c(Json{{"layout", {{"positions", Json::object()}, {"font_size", tc.font_size}}}});
    c.print(booking());
    EXPECT_EQ(c.printers.rec.calls.at(6), tc.font) << tc.font_size.dump();
  }
}

TEST(PadPrint, PositionsConvertXAcrossAndYDown) {
  // Two resolutions that differ reveal swapped axes: 25.4 mm, one inch, is 600 across and 300
  // down. Negative values are cut toward zero, so -0.5 mm across is -11.8 and gives -11.
  struct Case {
    Json position;
    std::string line;
  };
  // 600 dpi across, 300 dpi down.
  const std::vector<Case> cases = {
      {{25.4, 25.4}, "text_out 600 300 Patient Name : Asha Rao"},
      {{12.7, 0}, "text_out 300 0 Patient Name : Asha Rao"},
      {{-0.5, -0.5}, "text_out -11 -5 Patient Name : Asha Rao"},
      {{0.01, 139.7}, "text_out 0 1650 Patient Name : Asha Rao"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.position.dump());
    Configured c(Json{{"layout", {{"positions", {{"p_name", tc.position}}}}}});
    c.print(booking());
    EXPECT_THAT(c.printers.drawn(), ElementsAre(tc.line));
  }
}

TEST(PadPrint, ReadsTheConfigurationAtEachCallAndReleasesItsLockBeforePrinting) {
  // phid is the only entry, so each print draws one line that shows the prefix in force.
  Configured c(Json{{"layout", {{"positions", {{"phid", {0, 0}}}}}}, {"hospital", {{"phidcode", "H-"}}}});
  // The printer's first call reads the configuration itself, which would
  // wait for ever if the lock were still held.
  bool read_while_printing = false;
  c.printers.rec.on_default_printer = [&] { read_while_printing = c.config.snapshot().is_object(); };
  c.print(booking());
  // Proves that the hook ran; without this the test could pass with the configuration not read at
  // all.
  EXPECT_TRUE(read_while_printing);
  Json data = c.config.snapshot();
  data["hospital"]["phidcode"] = "OP/";
  // Editing data changes only this copy; replace() makes it the configuration that the second
  // print reads.
  c.config.replace(data);
  c.print(booking());
  EXPECT_THAT(c.printers.drawn(), ElementsAre("text_out 0 0 PHID : H-000042", "text_out 0 0 PHID : OP/000042"));
}

TEST(PadPrint, TheLayoutsOffsetMovesEveryLine) {
  struct Case {
    const char* name;
    Json offset;  // the layout's offset member, or null for none
    std::vector<std::string> lines;
  };
  // The offset is added to the position first: 100 + 2.5 mm gives 2421 and 100 - 1 mm gives 1169.
  // With -100 the x lands exactly on 0.
  const std::vector<Case> cases = {
      {"no offset", nullptr, {"text_out 2362 1181 Patient Name : Asha Rao", "text_out 2362 590 PHID : 000042"}},
      {"zero", {0, 0}, {"text_out 2362 1181 Patient Name : Asha Rao", "text_out 2362 590 PHID : 000042"}},
      // [100, 100] and [100, 50] become [102.5, 99] and [102.5, 49].
      {"right and up", {2.5, -1}, {"text_out 2421 1169 Patient Name : Asha Rao", "text_out 2421 578 PHID : 000042"}},
      {"whole numbers", {-100, 10}, {"text_out 0 1299 Patient Name : Asha Rao", "text_out 0 708 PHID : 000042"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Json cfg = {{"layout", {{"positions", {{"p_name", {100, 100}}, {"phid", {100, 50}}}}}},
                {"hospital", {{"phidcode", "PHID: "}}}};
    // Null here means no offset key; a key that holds null is an error, tested in
    // BadOffsetIsRejectedBeforeThePrinter.
    if (!tc.offset.is_null()) cfg["layout"]["offset"] = tc.offset;
    Configured c(cfg);
    c.print(booking());
    EXPECT_THAT(c.printers.drawn(), ElementsAreArray(tc.lines));
  }
}

TEST(PadPrint, OffsetIsAddedInMillimetresBeforeTheConversion) {
  // 0.03 mm is 0.7 pixels at 600 dpi: alone it truncates to 0, twice to 1.
  Configured c(Json{{"layout", {{"positions", {{"p_name", {0.03, 0}}}}, {"offset", {0.03, 0}}}}});
  c.print(booking());
  EXPECT_THAT(c.printers.drawn(), ElementsAre("text_out 1 0 Patient Name : Asha Rao"));
}

TEST(PadPrint, DefaultConfigurationHasNoOffset) {
  // The coordinates in kDefaultLines count on this: an offset in the default configuration, unless
  // zero, would shift all five.
  EXPECT_FALSE(default_config()["layout"].contains("offset"));
}

// Both pad prints and the calibration page refuse an offset that is not two
// numbers before the printer is reached.
TEST(PadPrint, BadOffsetIsRejectedBeforeThePrinter) {
  const std::vector<std::pair<const char*, Json>> cases = {
      {"null", nullptr},        {"a text", "2,3"},       {"one number", {2}},
      {"three numbers", {1, 2, 3}}, {"a text for a number", {1, "2"}}, {"a boolean", {true, 0}},
      {"an object", {{"x", 1}, {"y", 2}}}, {"empty", Json::array()},
  };
  for (const auto& [name, offset] : cases) {
    SCOPED_TRACE(name);
    Json cfg = default_config();
    // Assigned as it is, null included, so the key is present in each case.
    cfg["layout"]["offset"] = offset;
    // The message quotes the refused value as compact JSON, such as [1,"2"]; the two prints differ
    // only in the prefix.
    const std::string why = "the layout's offset must be two numbers (x and y in millimetres), not " + offset.dump();
    Configured c(cfg);
    EXPECT_EQ(c.print_error(booking()), "padprint: " + why);
    EXPECT_THAT(c.printers.rec.calls, IsEmpty());
    try {
      print_calibration(c.config, c.printers);
      // Reached only when no exception came, which would otherwise leave the check in the handler
      // silently skipped.
      ADD_FAILURE() << "printed";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "padprint_calibration: " + why);
    }
    // The same recorder served both prints, so this covers the calibration page too.
    EXPECT_THAT(c.printers.rec.calls, IsEmpty());
  }
}

TEST(PadLine, ValueOfEachKey) {
  struct Case {
    const char* name;
    const char* key;
    Json hospital;  // the hospital section, or null for none
    Json pinfo;
    std::string text;
  };
  // The line's label already reads "PHID : ", and with exactly this prefix the number follows
  // without it; another prefix, even "PHID:" without the blank, is printed.
  const Json std_prefix = {{"phidcode", "PHID: "}};
  // A phid is filled with zeros to six characters: 42 gives 000042, -42 gives -00042 as the sign
  // counts, and 1234567 stays whole. With no phidcode the prefix is N/A. Absent and null values
  // give an empty text, except phid, which gives zeros. Text is kept as it is, blanks included.
  // The labels, "Docter Name" among them, are compared letter by letter.
  const std::vector<Case> cases = {
      {"phid under the printed prefix", "phid", std_prefix, {{"phid", 42}}, "PHID : 000042"},
      {"phid under H-", "phid", {{"phidcode", "H-"}}, {{"phid", 42}}, "PHID : H-000042"},
      {"phid under PHID: without blank", "phid", {{"phidcode", "PHID:"}}, {{"phid", 42}}, "PHID : PHID:000042"},
      {"phid with no hospital section", "phid", nullptr, {{"phid", 42}}, "PHID : N/A000042"},
      {"phid with no phidcode", "phid", {{"hospital_name", "X"}}, {{"phid", 42}}, "PHID : N/A000042"},
      {"phid absent", "phid", std_prefix, Json::object(), "PHID : 000000"},
      {"phid null", "phid", std_prefix, {{"phid", nullptr}}, "PHID : 000000"},
      {"phid as text", "phid", std_prefix, {{"phid", "0042"}}, "PHID : 000042"},
      {"phid of seven digits", "phid", std_prefix, {{"phid", 1234567}}, "PHID : 1234567"},
      {"phid with a sign", "phid", std_prefix, {{"phid", "-42"}}, "PHID : -00042"},
      {"phid empty prefix", "phid", {{"phidcode", ""}}, {{"phid", 42}}, "PHID : 000042"},
      {"age and gender", "p_age", std_prefix, {{"p_age", 30}, {"gender", "F"}}, "Age : 30 / F"},
      {"age without gender", "p_age", std_prefix, {{"p_age", 30}}, "Age : 30 / "},
      {"neither age nor gender", "p_age", std_prefix, Json::object(), "Age :  / "},
      {"age as text", "p_age", std_prefix, {{"p_age", "2 months"}, {"gender", "M"}}, "Age : 2 months / M"},
      {"date from the clock", "date", std_prefix, {{"date", "01-01-2000"}}, "Date : 07-03-2025 09:05 PM"},
      {"name", "p_name", std_prefix, {{"p_name", "  Asha   Rao "}}, "Patient Name :   Asha   Rao "},
      {"address", "p_address", std_prefix, {{"p_address", "12 Hill Road"}}, "Address : 12 Hill Road"},
      {"mobile as number", "p_mob_nu", std_prefix, {{"p_mob_nu", 9876543210LL}}, "Mobile No : 9876543210"},
      {"father's name", "fathername", std_prefix, {{"fathername", "Ravi Rao"}}, "Father Name : Ravi Rao"},
      {"doctor", "drname", std_prefix, {{"drname", "Dr. Mehta"}}, "Docter Name : Dr. Mehta"},
      {"labelled key absent", "fathername", std_prefix, {{"p_name", "Asha"}}, "Father Name : "},
      {"unlabelled key", "p_type", std_prefix, {{"p_type", "New"}}, "p_type : New"},
      {"unlabelled key absent", "conslt_fee", std_prefix, Json::object(), "conslt_fee : "},
      {"fee as a fraction", "conslt_fee", std_prefix, {{"conslt_fee", 250.5}}, "conslt_fee : 250.5"},
      {"integral float", "conslt_fee", std_prefix, {{"conslt_fee", 500.0}}, "conslt_fee : 500"},
      {"null", "p_name", std_prefix, {{"p_name", nullptr}}, "Patient Name : "},
      {"boolean", "p_type", std_prefix, {{"p_type", true}}, "p_type : true"},
      {"text outside ASCII", "p_name", std_prefix, {{"p_name", "आशा राव"}}, "Patient Name : आशा राव"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // One entry at [0, 0], so the expected call starts with "text_out 0 0" whatever the key.
    Json cfg = {{"layout", {{"positions", {{tc.key, {0, 0}}}}}}};
    // A null hospital leaves the section out; a section of the wrong type would be refused before
    // printing.
    if (!tc.hospital.is_null()) cfg["hospital"] = tc.hospital;
    Configured c(cfg);
    c.print(tc.pinfo);
    EXPECT_THAT(c.printers.drawn(), ElementsAre("text_out 0 0 " + tc.text));
  }
}

TEST(PadLine, DateIsTakenOncePerCall) {
  Configured c(Json{{"layout", {{"positions", {{"date", {0, 0}}, {"p_name", {0, 10}}, {"fathername", {0, 20}}}}}}});
  // Five past midnight: hour 0 must print as 12 AM.
  c.clock.set({2025, 3, 7, 0, 5, 0});
  c.print(Json{{"p_name", "Asha"}});
  // Hour 12 must print as 12 PM. The new time also shows that the second print reads the clock
  // again instead of keeping the first date.
  c.clock.set({2025, 12, 31, 12, 59, 0});
  c.print(Json{{"p_name", "Asha"}});
  EXPECT_THAT(c.printers.drawn(),
              ElementsAre("text_out 0 0 Date : 07-03-2025 12:05 AM", "text_out 0 118 Patient Name : Asha",
                          "text_out 0 236 Father Name : ", "text_out 0 0 Date : 31-12-2025 12:59 PM",
                          "text_out 0 118 Patient Name : Asha", "text_out 0 236 Father Name : "));
}

TEST(MmToPixels, TruncatesTheProductOfDividingFirst) {
  struct Case {
    double mm;
    int dpi;
    int pixels;
  };
  // 139.7 mm is 5.5 inches, and 5.5 * 360 is 1980; the order of the operations decides whether
  // rounding error loses a pixel.
  const std::vector<Case> cases = {
      {100, 600, 2362}, {50, 600, 1181}, {100, 300, 1181}, {139.7, 360, 1980},  // multiplying first gives 1979
      {-0.5, 300, -5},                                                          // toward zero, not -6
      {0, 600, 0},      {25.4, 72, 72},
  };
  for (const auto& tc : cases) EXPECT_EQ(mm_to_pixels(tc.mm, tc.dpi), tc.pixels) << tc.mm << " mm @" << tc.dpi;
}

TEST(MmToPixels, RejectsLengthsBeyondTheDeviceCoordinates) {
  // The result is an int; 1e12 mm would be some 2.4e13 pixels, far beyond 32 bits. A million
  // millimetres, 23622047 pixels, still fits, so being larger than any paper is no reason to
  // refuse.
  EXPECT_THROW(mm_to_pixels(1e12, 600), Error);
  EXPECT_THROW(mm_to_pixels(-1e12, 600), Error);
  EXPECT_EQ(mm_to_pixels(1e6, 600), 23622047);
}

}  // namespace
}  // namespace velmora
