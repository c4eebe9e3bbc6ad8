// The booking slip document and the opening of its window.
#include "printouts/slip/slip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/errors.h"
#include "support/patient_info.h"
#include "support/temp_dir.h"
#include "velmora/build_settings.h"

namespace velmora {
namespace {

using testing::full_drinfo;
using testing::full_pinfo;

using ::testing::HasSubstr;
using ::testing::Not;

// Slips built through slip() carry this fixed time, so the golden file and the comparisons between
// two slips don't depend on the clock.
const LocalTime kEvening{2025, 3, 7, 21, 5, 0};  // 07/03/2025, 09:05 PM

// Returned by value, so a test can change a field of its settings without affecting the next one.
SlipSettings clinic_settings() { return testing::clinic_slip_settings(); }

// The default image is a short base64 text that the slip only has to carry through.
// EmptyQrImageGivesBareDataPrefix repeats the same literal to cut it out again, so change both
// together.
std::string slip(const SlipSettings& s, const Json& pinfo, const Json& drinfo = full_drinfo(),
                 const std::string& img = "iVBORw0KGgo=") {
  return build_slip_document(s, pinfo, drinfo, img, kEvening, "www.velmora.example");
}

// Compares the whole document byte for byte, so any change to the markup, the style, the script or
// the sample patient needs a new golden file. A missing golden file reads as "(missing)", which
// takes the same path as a difference: the test fails and the actual slip is written out.
TEST(SlipDocument, FullSlipMatchesGoldenFile) {
  const std::string actual = slip(clinic_settings(), full_pinfo());
  const std::string golden_path = testing::source_path("tests/fixtures/slip/full_slip.html");
  const std::string expected =
      std::filesystem::exists(golden_path) ? testing::read_file(golden_path) : std::string("(missing)");
  // A plain comparison instead of EXPECT_EQ keeps two whole documents out of the failure message;
  // the written file can be compared with the golden one instead.
  if (actual != expected) {
    const std::string out = testing::build_path("tests/full_slip.actual.html");
    testing::write_file(out, actual);
    FAIL() << "the slip differs from " << golden_path << "; this build's slip is in " << out;
  }
}

TEST(SlipDocument, IsBareHtmlWithOneStyleAndOneScript) {
  const std::string doc = slip(clinic_settings(), full_pinfo());
  // A reverse search limited to position 0 can match only at the very start, so this is a prefix
  // check.
  EXPECT_EQ(doc.rfind("<html>", 0), 0u) << "the document starts with the html element";
  // Rules out a doctype as well as HTML comments, since both begin with these two characters.
  EXPECT_THAT(doc, Not(HasSubstr("<!")));
  EXPECT_THAT(doc, Not(HasSubstr("<title")));
  EXPECT_THAT(doc, Not(HasSubstr("charset")));
  EXPECT_THAT(doc, Not(HasSubstr("{{"))) << "every placeholder is filled";
  EXPECT_THAT(doc, HasSubstr("window.addEventListener(\"velmoraready\", loadItems);"));
  // The script is the body's last element.
  const auto script_end = doc.rfind("</script>");
  // The 9 is the length of the closing script tag. From there the first character that is not a
  // newline has to be where the body closes.
  EXPECT_EQ(doc.find_first_not_of("\n", script_end + 9), doc.find("</body>"));
}

// Scripts whose marks reach further above and below the line than the
// slip's own line heights hold give the slip roomier lines, whichever value
// holds them; every other slip keeps its own.
TEST(SlipDocument, ScriptsWithTallMarksGiveTheSlipRoomierLines) {
  struct Case {
    const char* field;
    const char* text;
    const char* block;
  } cases[] = {
      {"hospital_name", "Sunrise Clinic", "<div class=\"bookingslip\">"},
      {"p_name", "श्रीमती क्षमा शर्मा", "<div class=\"bookingslip\">"},
      {"p_name", "ڈاکٹر فاطمہ صدیقی", "<div class=\"bookingslip\">"},
      {"p_name", "Nguyễn Thị Hằng", "<div class=\"bookingslip\">"},
      {"hospital_name", "వెంకట ఆసుపత్రి", "<div class=\"bookingslip roomier-lines\">"},
      {"address", "திருநெல்வேலி", "<div class=\"bookingslip roomy-lines\">"},
      {"drname", "সুমিতা", "<div class=\"bookingslip roomy-lines\">"},
      {"specialization", "ಕೃಷ್ಣಪ್ಪ", "<div class=\"bookingslip roomier-lines\">"},
      {"p_name", "Tamil திருநெல்வேலி and Kannada ಕೃಷ್ಣಪ್ಪ", "<div class=\"bookingslip roomier-lines\">"},
  };
  for (const Case& c : cases) {
    SlipSettings s = clinic_settings();
    Json pinfo = full_pinfo(), drinfo = full_drinfo();
    const std::string field = c.field;
    // The value goes where the slip reads it from: the hospital's name and address are settings,
    // the specialization belongs to the doctor's object, and the rest, drname included, are
    // patient info.
    if (field == "hospital_name") s.hospital_name = c.text;
    else if (field == "address") s.address = c.text;
    else if (field == "specialization") drinfo[field] = c.text;
    else pinfo[field] = c.text;
    // The expected text runs to the end of the tag, so a slip with an extra class can't pass for a
    // plain one. In the mixed row Tamil alone would give roomy-lines and Kannada roomier-lines;
    // the roomier one wins.
    EXPECT_THAT(slip(s, pinfo, drinfo), HasSubstr(c.block)) << c.field << ": " << c.text;
  }
}

// The name becomes the suffix of the generated test's name, so it has to be unique and made of
// letters and digits.
struct PhidCase {
  const char* name;
  Json phid;  // null: the key is left out
  const char* first_cell;
};

class SlipPhid : public ::testing::TestWithParam<PhidCase> {};

// The number is filled with zeros to six places and a sign counts as one of them: "-42" becomes
// "-00042", with five digits. A longer number such as 1234567 is shown whole, not cut.
TEST_P(SlipPhid, RowTwoShowsPrefixAndZeroFilledNumber) {
  Json pinfo = full_pinfo();
  // Null is only the marker for removing the key, so the Absent case covers a missing phid, not
  // one that is present and null.
  if (GetParam().phid.is_null())
    pinfo.erase("phid");
  else
    pinfo["phid"] = GetParam().phid;
  EXPECT_THAT(slip(clinic_settings(), pinfo), HasSubstr(std::string("<td>") + GetParam().first_cell + "</td>"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SlipPhid,
                         ::testing::Values(PhidCase{"Number", 42, "PHID: 000042 / New"},
                                           PhidCase{"Text", "42", "PHID: 000042 / New"},
                                           PhidCase{"IntegralFloat", 42.0, "PHID: 000042 / New"},
                                           PhidCase{"Absent", nullptr, "PHID: 000000 / New"},
                                           PhidCase{"SevenDigits", 1234567, "PHID: 1234567 / New"},
                                           PhidCase{"SixDigits", "123456", "PHID: 123456 / New"},
                                           PhidCase{"NegativeText", "-42", "PHID: -00042 / New"},
                                           PhidCase{"PlusText", "+7", "PHID: +00007 / New"},
                                           PhidCase{"NegativeNumber", -42, "PHID: -00042 / New"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SlipDocument, NoHospitalSectionShowsFallbacksAndNoDialog) {
  // What read_slip_settings gives for a configuration without `hospital`.
  HospitalConfig config;
  config.replace(Json{{"layout", default_config()["layout"]}});
  const std::string doc = slip(read_slip_settings(config), full_pinfo());
  EXPECT_THAT(doc, HasSubstr("<td colspan=\"2\" class=\"title\">N/A<br><span> N/A <br>Mob. No: N/A</span></td>"));
  // The fallback replaces the whole prefix, separator included, so it stands directly against the
  // filled number.
  EXPECT_THAT(doc, HasSubstr("<td>N/A000042 / New</td>"));
  EXPECT_THAT(doc, HasSubstr("const printDialog = false;"));
}

struct DialogCase {
  const char* name;
  Json print_dialog;
  const char* literal;
};

class SlipPrintFlag : public ::testing::TestWithParam<DialogCase> {};

// Only the JSON value true turns the dialog on. The text "true" and the number 1 give false, so
// the script always receives a bare boolean literal in these cases.
TEST_P(SlipPrintFlag, ScriptCarriesTheLiteral) {
  SlipSettings s = clinic_settings();
  s.print_dialog = GetParam().print_dialog;
  const std::string doc = slip(s, full_pinfo());
  EXPECT_THAT(doc, HasSubstr(std::string("const printDialog = ") + GetParam().literal + ";"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SlipPrintFlag,
                         ::testing::Values(DialogCase{"True", true, "true"}, DialogCase{"False", false, "false"},
                                           DialogCase{"TextTrue", "true", "false"}, DialogCase{"One", 1, "false"},
                                           DialogCase{"Null", nullptr, "false"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SlipDocument, EmptyQrImageGivesBareDataPrefix) {
  const std::string with = slip(clinic_settings(), full_pinfo());
  const std::string without = slip(clinic_settings(), full_pinfo(), full_drinfo(), "");
  EXPECT_THAT(without, HasSubstr("<img src=\"data:image/png;base64,\" alt=\"QR Code\" loading=\"eager\">"));
  // Nothing else changes.
  const std::string payload = "iVBORw0KGgo=";
  std::string expected = with;
  // If the payload were not in the slip, find would give npos and erase would throw, which also
  // fails the test.
  expected.erase(expected.find(payload), payload.size());
  EXPECT_EQ(without, expected);
}

// Missing keys are not an error: the labels and separators stay and the values between them are
// empty. The phid is the exception, as its zero fill turns nothing into 000000.
TEST(SlipDocument, EmptyObjectsLeaveEveryPatientAndDoctorFieldEmpty) {
  const std::string doc = slip(clinic_settings(), Json::object(), Json::object());
  EXPECT_THAT(doc, HasSubstr("<td>PHID: 000000 / </td>"));
  EXPECT_THAT(doc, HasSubstr("<td>Booking No:<br><br><span class=\"boknum\"></span></td>"));
  EXPECT_THAT(doc, HasSubstr("<td><strong> </strong><br>(  )<br><span></span></td>"));
  EXPECT_THAT(doc, HasSubstr("<td>Name</td>\n<td></td>"));
  EXPECT_THAT(doc, HasSubstr("<td>Age / Sex</td>\n<td> / </td>"));
  EXPECT_THAT(doc, HasSubstr("<td>Contact No.</td>\n<td></td>"));
  EXPECT_THAT(doc, HasSubstr("<td>Fee</td>\n<td><strong>&#8377; </strong></td>"));
  // The hospital's part and the date stay.
  EXPECT_THAT(doc, HasSubstr("<td><br>07/03/2025, 09:05 PM</td>"));
}

// The cases sit on the edges of the 12-hour clock: hour 0 is shown as 12 AM, hour 12 as 12 PM, and
// 11:30 stays AM. The date 31/12 also fixes the day before the month.
TEST(SlipDocument, DateTimeUsesTwelveHourClock) {
  struct Case {
    LocalTime t;
    const char* text;
  };
  for (const Case& c :
       {Case{{2025, 3, 7, 21, 5, 0}, "07/03/2025, 09:05 PM"}, Case{{2024, 12, 31, 0, 0, 0}, "31/12/2024, 12:00 AM"},
        Case{{2024, 1, 2, 12, 59, 59}, "02/01/2024, 12:59 PM"},
        Case{{2024, 1, 2, 11, 30, 0}, "02/01/2024, 11:30 AM"}}) {
    // Called directly because slip() always passes kEvening.
    const std::string doc = build_slip_document(clinic_settings(), full_pinfo(), full_drinfo(), "", c.t, "w");
    EXPECT_THAT(doc, HasSubstr(std::string("<td><br>") + c.text + "</td>"));
  }
}

TEST(SlipDocument, EveryInsertedValueIsEscaped) {
  const std::string nasty = "<b>\"x\" & 'y'</b>";
  const std::string shown = "&lt;b&gt;&quot;x&quot; &amp; &#x27;y&#x27;&lt;/b&gt;";
  SlipSettings s;
  // The prefix and the phid share a cell. This text is 16 characters long, beyond the phid's six
  // places, so no zeros are added and both copies are counted below.
  s.hospital_name = s.address = s.mobile = s.phidcode = nasty;
  s.print_dialog = true;
  Json pinfo = Json::object();
  for (const char* key : {"phid", "bid", "p_name", "p_age", "gender", "p_mob_nu", "drname", "p_type", "conslt_fee"})
    pinfo[key] = nasty;
  const Json drinfo{{"degree", nasty}, {"specialization", nasty}};
  const std::string doc = build_slip_document(s, pinfo, drinfo, "", kEvening, "<i>www.example</i>");

  // 3 hospital lines, the prefix and the phid, 9 - 1 further patient values
  // and 2 doctor values.
  std::size_t count = 0;
  for (auto at = doc.find(shown); at != std::string::npos; at = doc.find(shown, at + 1)) ++count;
  // The web address has a text of its own, so it is not among these 15 and is checked separately
  // below.
  EXPECT_EQ(count, 3u + 2u + 8u + 2u);
  // This holds for the slip's fixed markup too: a b element added there would fail the test, while
  // strong is fine.
  EXPECT_THAT(doc, Not(HasSubstr("<b>")));
  EXPECT_THAT(doc, Not(HasSubstr("'y'")));
  EXPECT_THAT(doc, HasSubstr("<br>&lt;i&gt;www.example&lt;/i&gt;</div>"));
  EXPECT_THAT(doc, HasSubstr("<td>Name</td>\n<td>" + shown + "</td>"));
}

// Inserted text must not be searched for placeholders again. Otherwise a patient's name could pull
// in the doctor's degree, which full_drinfo() supplies here.
TEST(SlipDocument, ValueThatLooksLikeAPlaceholderStaysLiteral) {
  Json pinfo = full_pinfo();
  pinfo["p_name"] = "{{degree}} {{print_flag}}";
  const std::string doc = slip(clinic_settings(), pinfo);
  EXPECT_THAT(doc, HasSubstr("<td>{{degree}} {{print_flag}}</td>"));
}

TEST(SlipDocument, TextFormsOfOtherValueKinds) {
  struct Case {
    Json value;
    const char* shown;
  };
  // Whole floats lose their fraction, so 500.0 shows as 500. Arrays and objects appear as compact
  // JSON, escaped afterwards, which is why their quotes come out as entities.
  for (const Case& c : {Case{nullptr, ""}, Case{true, "true"}, Case{false, "false"}, Case{350.5, "350.5"},
                        Case{500.0, "500"}, Case{Json::array({1, "a"}), "[1,&quot;a&quot;]"},
                        Case{Json{{"k", 1}}, "{&quot;k&quot;:1}"}, Case{"Åsa Ñúñez रमेश", "Åsa Ñúñez रमेश"}}) {
    Json pinfo = full_pinfo();
    pinfo["p_name"] = c.value;
    // The label is part of the match so that the null case, which expects an empty cell, can't be
    // satisfied by some other empty cell.
    EXPECT_THAT(slip(clinic_settings(), pinfo), HasSubstr(std::string("<td>Name</td>\n<td>") + c.shown + "</td>"))
        << c.value.dump();
  }
}

TEST(SlipDocument, HospitalValuesOfOtherKindsAreShownAsText) {
  SlipSettings s = clinic_settings();
  // A null name gives an empty title, unlike a configuration without the hospital section, where
  // read_slip_settings supplies N/A.
  s.hospital_name = nullptr;
  // The number is too large for 32 bits, so it also shows that ten-digit mobile numbers keep all
  // their digits.
  s.mobile = 9822012345LL;
  const std::string doc = slip(s, full_pinfo());
  EXPECT_THAT(doc, HasSubstr("class=\"title\"><br><span> 12 MG Road, Pune 411001 <br>Mob. No: 9822012345</span>"));
}

// Both info arguments must be JSON objects, though empty ones are accepted, and phidcode must be
// text, while the name and mobile number may be of other kinds.
TEST(SlipDocument, RejectsWhatCannotMakeASlip) {
  struct Case {
    const char* name;
    Json pinfo, drinfo, phidcode;
    const char* message;
  };
  const Case cases[] = {
      {"pinfo array", Json::array(), full_drinfo(), "PHID: ", "patient info"},
      {"pinfo text", "42", full_drinfo(), "PHID: ", "patient info"},
      {"pinfo null", nullptr, full_drinfo(), "PHID: ", "patient info"},
      {"drinfo text", full_pinfo(), "MBBS", "PHID: ", "doctor info"},
      {"drinfo null", full_pinfo(), nullptr, "PHID: ", "doctor info"},
      {"phidcode number", full_pinfo(), full_drinfo(), 5, "phidcode"},
      {"phidcode null", full_pinfo(), full_drinfo(), nullptr, "phidcode"},
  };
  for (const Case& c : cases) {
    SlipSettings s = clinic_settings();
    s.phidcode = c.phidcode;
    try {
      build_slip_document(s, c.pinfo, c.drinfo, "", kEvening, "w");
      // Reached only when nothing was thrown. It records the failure without ending the test, so
      // the remaining cases still run.
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const Error& e) {
      // The fragment names the rejected argument, so a case can't pass because a different check
      // failed first.
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
    }
  }
}

}  // namespace
}  // namespace velmora
