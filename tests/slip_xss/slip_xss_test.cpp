// Script payloads in every value of a slip, loaded in the program's web
// engine: none of them runs, and each is shown as the text it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <string>

#include "printouts/slip/slip.h"
#include "support/web_page.h"

namespace velmora {
namespace {

// Each payload calls hit(n) if it ever runs as script. Together they try to
// break out of text content, attribute values (both quote kinds), the script
// element, the style sheet and comments, and to add elements with handlers.
const std::string kPayload =
    "<img src=x onerror=hit(1)>"
    "</td><script>hit(2)</script>"
    "\" onmouseover=\"hit(3)\" onerror=\"hit(3)\" x=\""
    "' onmouseover='hit(4)' onerror='hit(4)' x='"
    "<svg onload=hit(5)></svg>"
    "</script><script>hit(6)</script>"
    "--><script>hit(7)</script>"
    "</style><script>hit(8)</script>"
    "<a href=\"javascript:hit(9)\" id=jslink>link</a>"
    "<iframe srcdoc=\"<script>parent.hit(10)</script>\"></iframe>"
    "<details open ontoggle=hit(11)>";

// Set up before the page's own content, in the page's main world.
const char* kHitRecorder =
    "window.hits = [];"
    "window.hit = function (n) { window.hits.push(n); };";

// After the page has loaded: fire at every element the events an injected
// handler would wait for, click every link, and answer the numbers hit.
const char* kProvoke = R"JS(
  (function () {
    const kinds = ['mouseover', 'mouseenter', 'mousemove', 'mouseout', 'click', 'focus', 'load', 'error', 'toggle'];
    for (const el of document.querySelectorAll('*'))
      for (const kind of kinds) el.dispatchEvent(new Event(kind, {bubbles: true}));
    for (const a of document.querySelectorAll('a')) a.click();
    return 0;
  })()
)JS";

class SlipInBrowser : public ::testing::Test {
 protected:
  QWebEnginePage page;

  SlipInBrowser() {
    QWebEngineScript recorder;
    recorder.setName("hit-recorder");
    recorder.setSourceCode(kHitRecorder);
    recorder.setInjectionPoint(QWebEngineScript::DocumentCreation);
    recorder.setWorldId(QWebEngineScript::MainWorld);
    recorder.setRunsOnSubFrames(true);
    page.scripts().insert(recorder);
  }

  bool load(const std::string& html) { return testing::load_html(page, html); }
  QVariant js(const QString& code) { return testing::run_js(page, code); }

  // Runs the event loop for a while, so that what the provocations started
  // (navigations, frame loads, timers) has had its chance to run.
  static void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }

  // Provokes every payload and answers the numbers of those that ran.
  QString hits_after_provoking() {
    js(kProvoke);
    settle(300);
    return js("window.hits ? window.hits.join(',') : 'recorder missing'").toString();
  }

  static std::string payload_slip(const std::string& payload) {
    SlipSettings s;
    s.hospital_name = s.address = s.mobile = s.phidcode = payload;
    s.print_dialog = false;
    Json pinfo = Json::object();
    for (const char* key : {"phid", "bid", "p_name", "p_age", "gender", "p_mob_nu", "drname", "p_type", "conslt_fee"})
      pinfo[key] = payload;
    const Json drinfo{{"degree", payload}, {"specialization", payload}};
    return build_slip_document(s, pinfo, drinfo, payload, LocalTime{2025, 3, 7, 21, 5, 0}, payload);
  }
};

TEST_F(SlipInBrowser, NoPayloadRunsAndEachShowsAsText) {
  ASSERT_TRUE(load(payload_slip(kPayload)));
  EXPECT_EQ(hits_after_provoking().toStdString(), "");

  // The slip keeps its shape: nine rows, one image, one script, no handler.
  EXPECT_EQ(js("document.querySelectorAll('.bookingslip table tr').length").toInt(), 9);
  EXPECT_EQ(js("document.images.length").toInt(), 1);
  EXPECT_EQ(js("document.scripts.length").toInt(), 1);
  EXPECT_EQ(js("document.querySelectorAll('iframe, svg, a, details').length").toInt(), 0);
  EXPECT_FALSE(js("[...document.querySelectorAll('*')].some("
                  "e => [...e.attributes].some(a => a.name.startsWith('on')))")
                   .toBool());

  // The values read back as the very text given.
  const QString payload = QString::fromStdString(kPayload);
  EXPECT_EQ(js("document.querySelector('tr.item td:nth-child(2)').textContent").toString(), payload);
  EXPECT_EQ(js("document.querySelector('.boknum').textContent").toString(), payload);
  EXPECT_EQ(js("document.querySelector('.information strong').textContent").toString(), " " + payload);
  EXPECT_EQ(js("document.querySelector('.title').firstChild.textContent").toString(), payload);
  EXPECT_EQ(js("document.querySelector('.footer').lastChild.textContent").toString(), payload);
  EXPECT_EQ(js("document.images[0].getAttribute('src')").toString(), "data:image/png;base64," + payload);
}

// The same payloads spliced into the page unescaped do run here: the check
// above would see an escaping fault.
TEST_F(SlipInBrowser, UnescapedPayloadsAreSeen) {
  const std::string marker = "PAYLOAD-MARKER";
  std::string html = payload_slip(marker);
  const auto name_cell = html.find("<td>" + marker + "</td>");
  ASSERT_NE(name_cell, std::string::npos);
  html.replace(name_cell + 4, marker.size(), kPayload);
  const auto qr = html.find("base64," + marker);
  ASSERT_NE(qr, std::string::npos);
  html.replace(qr + 7, marker.size(), "x\" onerror=\"hit(12)");
  ASSERT_TRUE(load(html));
  const QString hits = hits_after_provoking();
  for (const char* n : {"1", "2", "5", "9", "11", "12"})
    EXPECT_TRUE(hits.split(',').contains(n)) << "payload " << n << " did not run; ran: " << hits.toStdString();
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::testing::run_web_engine_tests(argc, argv); }
