// The login page as the program hands it to the window.
#include "app/signin/login_page.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "velmora/build_settings.h"

namespace velmora {
namespace resources {
// Declared by hand, and outside the unnamed namespace: inside it the name would mean a separate
// function local to this test, and the link to the embedded logo would fail.
std::string_view logo_png();
}
namespace {

using signin::login_page_html;
using testing::TempDir;

// The common start of both library addresses; the tests append the file names.
constexpr const char* kCdn = "https://cdnjs.cloudflare.com/ajax/libs/sweetalert/1.1.3/";

// Every four characters decode to three bytes. EVP_DecodeBlock counts padding as decoded zero
// bytes, so they are cut off afterwards: "TQ==" gives n = 3 with two '=' signs, leaving one byte.
// Text that cannot be decoded gives an empty string. The length must be a multiple of four, which
// the caller asserts first.
std::string base64_decoded(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// Reads four bytes, the highest first: 00 00 02 05 gives 2 * 256 + 5 = 517. The cast matters for
// bytes from 0x80 up: a negative char would be widened with one bits and spoil the higher bytes. A
// range past the end throws, because at() checks it.
std::uint32_t big_endian32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s.at(at + i));
  return v;
}

TEST(LoginPage, HoldsEverythingTheProgramFillsIn) {
  const std::string page = login_page_html();
  // Braces left in the page would mean a placeholder that nobody filled in.
  EXPECT_EQ(page.find("{{"), std::string::npos);
  EXPECT_EQ(page.find("}}"), std::string::npos);

  // The button's text uses the delimiter x because it contains a parenthesis followed by a quote,
  // which would end a plain raw string too early.
  for (const char* part : {
           R"(<meta charset="utf-8">)",
           R"(<meta name="viewport" content="width=device-width, initial-scale=1">)",
           R"(<meta name="description" content="">)",
           R"(<meta name="keywords" content="">)",
           R"(id="loader-overlay")",
           R"(class="loader")",
           R"(id="hospitalcode" class="form-input" placeholder="Enter Hospital Code")",
           R"x(id="loginBtn" class="submit-button" onclick="userlogin()">Next<)x",
           R"(class="form-title flexcol")",
           R"(class="developer-info"><b>Technical Support:</b><br>&#x1F4DE; )",
       }) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  // Only the button starts a sign-in: no form to submit, no key handler.
  for (const char* absent : {"<form", "onkey", "keydown", "keyup", "keypress"}) {
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  }
  // The support box comes after the page's script.
  EXPECT_LT(page.rfind("</script>"), page.find("class=\"developer-info\""));
  // The contact details must appear in escaped form, as set at build time. The closing tag is part
  // of the searched text, so nothing may follow the mail address inside the box.
  EXPECT_NE(page.find("&#x1F4DE; " + html_escape(build::kSupportPhone) + "<br>&#x1F4E7; " +
                      html_escape(build::kSupportEmail) + "</div>"),
            std::string::npos);
}

TEST(LoginPage, LoadsTheAlertLibraryOnlyWithIntegrityChecks) {
  const std::string page = login_page_html();
  const std::string css =
      std::string(R"(<link rel="stylesheet" href=")") + kCdn +
      R"(sweetalert.css" integrity="sha512-fRVSQp1g2M/EqDBL+UFSams+aw2qk12Pl/REApotuUVK1qEXERk3nrCFChouag/PdDsPk387HJuetJ1HBx8qAg==" crossorigin="anonymous">)";
  const std::string js =
      std::string(R"(<script src=")") + kCdn +
      R"(sweetalert.min.js" integrity="sha512-7VTiy9AhpazBeKQAlhaLRUk+kAMAb8oczljuyJHPsVPWox/QIXDFOnT9DUk1UC8EbnHKRdQowT7sOBe7LAjajQ==" crossorigin="anonymous"></script>)";
  EXPECT_NE(page.find(css), std::string::npos);
  EXPECT_NE(page.find(js), std::string::npos);

  // Nothing else is fetched: every other address is the inline logo, an SVG
  // namespace or the link to the program's own desk.
  // (A scan, not std::regex: its matcher recurses once per character of the
  // inline logo's address, past a 1 MB thread stack.)
  std::vector<std::string> fetched;
  for (std::size_t at = 0; at < page.size();) {
    std::size_t value = std::string::npos;
    for (const char* name : {"src=\"", "href=\""})
      if (page.compare(at, std::strlen(name), name) == 0) value = at + std::strlen(name);
    const std::size_t end = value == std::string::npos ? value : page.find('"', value);
    if (end == std::string::npos) {
      ++at;
      continue;
    }
    const std::string url = page.substr(value, end - value);
    if (url.rfind("data:image/png;base64,", 0) != 0 && url != "velmora://desk/desk") fetched.push_back(url);
    at = end + 1;
  }
  EXPECT_EQ(fetched,
            (std::vector<std::string>{std::string(kCdn) + "sweetalert.css", std::string(kCdn) + "sweetalert.min.js"}));
}

TEST(LoginPage, LogoIsTheEmbeddedPngInlinedAsADataAddress) {
  const std::string page = login_page_html();
  const std::string prefix = "<img src=\"data:image/png;base64,";
  const auto start = page.find(prefix);
  ASSERT_NE(start, std::string::npos);
  const auto from = start + prefix.size();
  // The data runs up to the quote that closes the src attribute.
  const std::string text = page.substr(from, page.find('"', from) - from);
  // The decoder works in groups of four, so this has to hold before base64_decoded is called.
  ASSERT_EQ(text.size() % 4, 0u);
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);

  const std::string png = base64_decoded(text);
  ASSERT_EQ(png, std::string(resources::logo_png()));
  // The checks below read up to byte 24. A PNG starts with 8 signature bytes, then a 4-byte chunk
  // length, the chunk type at 12, the width at 16 and the height at 20.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(big_endian32(png, 16), 517u);
  // 419 is 0x01A3; its low byte lies above 0x7F and so also exercises the unsigned cast in
  // big_endian32.
  EXPECT_EQ(big_endian32(png, 20), 419u);
}

// --- The page's script ----------------------------------------------------

struct Outcome {
  std::vector<std::string> login;  // codes handed to the bridge
  // Empty when the page must stay where it is.
  std::optional<std::string> location;
  std::vector<std::string> alert;  // kind, then its arguments
  std::string loader;              // the overlay's display at the end
};

// Runs userlogin() once under node with stand-ins for the page's world.
Json run_page_script(const TempDir& dir, const Json& scenario) {
  // The files have fixed names and are overwritten on each run, so the cases can share one folder
  // as long as they run one after another.
  testing::write_file(dir / "page.html", login_page_html());
  testing::write_file(dir / "scenario.json", scenario.dump());
  using testing::quoted;
  const std::string command = "node " + quoted(testing::source_path("tests/unit/login/login_page_harness.js")) + " " +
                              quoted(dir / "page.html") + " " + quoted(dir / "scenario.json") + " > " +
                              quoted(dir / "out.json");
  // A failed command gives a JSON null instead of an object. The caller asserts on that, so a
  // missing node shows up as a failure with a message, not as a parse error.
  if (testing::platform::run_shell(command).status != 0) return nullptr;
  return Json::parse(testing::read_file(dir / "out.json"));
}

TEST(LoginPage, SignInHandlesEachAnswerInItsOrder) {
  VELMORA_NEEDS_POSIX_TOOLS();
  struct Case {
    const char* name;
    Json scenario;
    Outcome expected;
  };
  auto answer = [](const char* a) {
    return Json{{"field", " DEMO "}, {"bridge", "resolve"}, {"answer", a}, {"sweetalert", true}};
  };
  auto with = [](Json s, const char* key, Json value) {
    s[key] = std::move(value);
    return s;
  };
  const char* desk = "https://127.0.0.1:8443/desk?hospital=DEMO";
  const std::vector<Case> cases = {
      {"empty code",
       with(answer(""), "field", ""),
       {{}, {}, {"sweetAlert", "Error", "Please enter hospital code", "error"}, ""}},
      {"blanks only",
       with(answer(""), "field", " \t  "),
       {{}, {}, {"sweetAlert", "Error", "Please enter hospital code", "error"}, ""}},
      {"address", answer(desk), {{"DEMO"}, desk, {}, "flex"}},
      {"timeout",
       answer("timeout"),
       {{"DEMO"}, {}, {"sweetAlert", "Timeout", "Server taking too long", "error"}, "none"}},
      {"connection error",
       answer("connection_error"),
       {{"DEMO"}, {}, {"sweetAlert", "Connection Error", "Check internet connection", "error"}, "none"}},
      {"error",
       answer("error"),
       {{"DEMO"}, {}, {"sweetAlert", "Server Error", "Unexpected error occurred", "error"}, "none"}},
      {"no", answer("no"), {{"DEMO"}, {}, {"sweetAlert", "Invalid Code", "Hospital not found", "error"}, "none"}},
      {"empty answer",
       answer(""),
       {{"DEMO"}, {}, {"sweetAlert", "Invalid Code", "Hospital not found", "error"}, "none"}},
      {"No is an address", answer("No"), {{"DEMO"}, "No", {}, "flex"}},
      {"TIMEOUT is an address", answer("TIMEOUT"), {{"DEMO"}, "TIMEOUT", {}, "flex"}},
      {"rejected",
       with(answer(""), "bridge", "reject"),
       {{"DEMO"}, {}, {"sweetAlert", "Error", "Something went wrong", "error"}, "none"}},
      {"bridge throws",
       with(answer(""), "bridge", "throw"),
       {{"DEMO"}, {}, {"sweetAlert", "Error", "Something went wrong", "error"}, "none"}},
      {"no bridge yet",
       with(answer(""), "bridge", "absent"),
       {{}, {}, {"sweetAlert", "Error", "Something went wrong", "error"}, "none"}},
      {"no alert library, unknown code",
       with(answer("no"), "sweetalert", false),
       {{"DEMO"}, {}, {"alert", "Invalid Code\n\nHospital not found"}, "none"}},
      {"no alert library, empty code",
       with(with(answer(""), "sweetalert", false), "field", ""),
       {{}, {}, {"alert", "Error\n\nPlease enter hospital code"}, ""}},
  };

  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json out = run_page_script(dir, c.scenario);
    ASSERT_TRUE(out.is_object()) << "node could not run the page's script";
    EXPECT_EQ(out["functions"], Json::array({"userlogin", "showLoader", "hideLoader"}));
    EXPECT_EQ(out["login"].get<std::vector<std::string>>(), c.expected.login);
    if (c.expected.location) {
      EXPECT_EQ(out["location"], *c.expected.location);
    } else {
      EXPECT_TRUE(out["location"].is_null()) << out["location"];
    }
    EXPECT_EQ(out["loader"], c.expected.loader);
    if (!c.expected.login.empty()) {
      EXPECT_EQ(out["loaderDuringLogin"], "flex");
    }
    if (c.expected.alert.empty()) {
      EXPECT_TRUE(out["alerts"].empty()) << out["alerts"];
    } else {
      ASSERT_EQ(out["alerts"].size(), 1u) << out["alerts"];
      Json alert = out["alerts"][0];
      // The loader is hidden before the alert shows (never shown for an empty code).
      EXPECT_EQ(alert.back(), c.expected.loader);
      alert.erase(alert.size() - 1);
      EXPECT_EQ(alert.get<std::vector<std::string>>(), c.expected.alert);
    }
  }
}

}  // namespace
}  // namespace velmora
