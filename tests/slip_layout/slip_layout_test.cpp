// The booking slip laid out in the program's web engine, offscreen, with its
// hospital, doctor and patient written in each script a clinic writes: the
// PHID line and the labels stay on one line however wide the values, long
// values wrap inside their cells, and the dashed rule stays below the phone
// line; and the A6 page the engine prints of each (beside the build's tests,
// to be looked at), its letters from each script's own sans-serif face. A
// slip whose text fits lays out as it always did.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "printouts/slip/slip.h"
#include "support/names_in_every_script.h"
#include "support/patient_info.h"
#include "support/pdf_probe.h"
#include "support/temp_dir.h"
#include "support/web_page.h"

namespace velmora {
namespace {

// Where a slip's parts lie, in millimetres from the top edge of its block.
// Ink extents come from the text's own glyphs (measured in the same fonts
// the page uses, fallback fonts included), boxes from the layout. `end` is
// where the slip ends as shown, scaled to its block or not; the rest is
// measured on the slip's own layout, unscaled.
const char* kMeasure = R"JS(
(() => {
  const mm = (px) => px * 25.4 / 96;
  const slip = document.querySelector('.bookingslip');
  const rects = (node) => { const r = document.createRange(); r.selectNodeContents(node); return [...r.getClientRects()]; };
  const endOf = () => {
    const top = slip.getBoundingClientRect().top;
    let end = 0;
    for (const el of slip.querySelectorAll('*'))
      for (const r of [...el.getClientRects(), ...rects(el)]) end = Math.max(end, r.bottom);
    return mm(end - top);
  };
  // The slip's zoom, when it has one, scales its whole layout.
  const scale = slip.style.zoom;
  slip.style.zoom = '';
  const end = endOf() * (parseFloat(scale) || 1);
  // The baseline of the line on which a text node ends.
  const baseline = (node) => {
    const mark = document.createElement('span');
    mark.style.cssText = 'display:inline-block;width:0;height:0';
    node.after(mark);
    const y = mark.getBoundingClientRect().bottom;
    mark.remove();
    return y;
  };
  // Ink above and below the baseline, measured at ten times the size for
  // precision (the canvas answers whole pixels).
  const fontOf = (element, times) => {
    const style = getComputedStyle(element);
    return `${style.fontWeight} ${parseFloat(style.fontSize) * times}px ${style.fontFamily}`;
  };
  const ink = (text, element) => {
    const c = document.createElement('canvas').getContext('2d');
    c.font = fontOf(element, 10);
    const m = c.measureText(text);
    return { above: m.actualBoundingBoxAscent / 10, below: m.actualBoundingBoxDescent / 10 };
  };
  const title = document.querySelector('.top .title');
  const details = title.querySelector('span'), mobile = details.lastChild;
  const mobileInkBottom = baseline(mobile) + ink(mobile.textContent, details).below;
  const phid = document.querySelector('.bookingslip tr:nth-child(2) td');
  const lines = (node) => new Set(rects(node).map((r) => Math.round(r.top))).size;
  // "Booking No:" and its two line breaks, "Age / Sex" and "Contact No.": one line each.
  const labels = [...document.querySelectorAll('tr.information td:first-child, tr.item td:first-child')]
    .filter((td) => /Booking No:|Age \/ Sex|Contact No\./.test(td.textContent));
  const booking = document.querySelector('tr.information td:first-child').firstChild;

  // Words of different lines whose ink, each grown by 0.05 mm, meets: every
  // word of the slip placed as laid out (its box, its baseline from its
  // font's ascent) and drawn at eight times the size in a canvas of its own,
  // in its element's font, then the two drawings compared pixel by pixel.
  const words = [];
  const c = document.createElement('canvas').getContext('2d');
  const walker = document.createTreeWalker(slip, NodeFilter.SHOW_TEXT);
  for (let n; (n = walker.nextNode());) {
    const element = n.parentElement, direction = getComputedStyle(element).direction;
    c.font = fontOf(element, 10);
    const ascent = c.measureText('x').fontBoundingBoxAscent / 10;
    for (const m of n.textContent.matchAll(/\S+/gu)) {
      const r = document.createRange();
      r.setStart(n, m.index);
      r.setEnd(n, m.index + m[0].length);
      const ext = c.measureText(m[0]);
      for (const b of [...r.getClientRects()].filter((b) => b.width > 0))
        words.push({ text: m[0], element, direction, left: b.left, right: b.right, base: b.top + ascent,
                     above: ext.actualBoundingBoxAscent / 10, below: ext.actualBoundingBoxDescent / 10,
                     whole: r.getClientRects().length === 1 });
    }
  }
  const k = 8, grow = 0.05 * 96 / 25.4;
  const meet = (a, b) => {
    const x0 = Math.min(a.left, b.left) - 4, x1 = Math.max(a.right, b.right) + 4;
    const y0 = Math.min(a.base - a.above, b.base - b.above) - 4, y1 = Math.max(a.base + a.below, b.base + b.below) + 4;
    const w = Math.ceil((x1 - x0) * k), h = Math.ceil((y1 - y0) * k);
    const draw = (word) => {
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const g = canvas.getContext('2d');
      g.font = fontOf(word.element, k);
      g.direction = word.direction;
      g.textAlign = word.direction === 'rtl' ? 'right' : 'left';
      g.lineWidth = 2 * grow * k;
      g.lineJoin = 'round';
      const x = ((word.direction === 'rtl' ? word.right : word.left) - x0) * k, y = (word.base - y0) * k;
      g.fillText(word.text, x, y);
      g.strokeText(word.text, x, y);
      return g.getImageData(0, 0, w, h).data;
    };
    const pa = draw(a), pb = draw(b);
    for (let i = 3; i < pa.length; i += 4) if (pa[i] > 96 && pb[i] > 96) return true;
    return false;
  };
  const overlaps = [];
  for (let i = 0; i < words.length; ++i)
    for (let j = i + 1; j < words.length; ++j) {
      const a = words[i], b = words[j];
      // A word broken inside its cell is drawn whole at each of its pieces:
      // only whole words are compared.
      if (!a.whole || !b.whole || Math.abs(a.base - b.base) < 1) continue;
      if (Math.min(a.right, b.right) - Math.max(a.left, b.left) < -2) continue;
      if (Math.min(a.base + a.below, b.base + b.below) - Math.max(a.base - a.above, b.base - b.above) < -2 * grow) continue;
      if (meet(a, b)) overlaps.push(`${a.text} / ${b.text}`);
    }
  const measured = {
    end,
    mobileToRule: mm(title.getBoundingClientRect().bottom - 1 - mobileInkBottom),
    phidLines: lines(phid),
    labelLines: lines(booking) + labels.filter((td) => td !== booking.parentNode).map(lines).reduce((a, b) => a + b, 0),
    slipRight: mm(slip.getBoundingClientRect().right),
    right: mm(Math.max(...[...slip.querySelectorAll('*')].map((e) => e.getBoundingClientRect().right))),
    overlaps,
  };
  slip.style.zoom = scale;
  return JSON.stringify(measured);
})()
)JS";

// Every box and every line of text of the slip, as one text: two slips that
// lay out alike give the same.
const char* kGeometry = R"JS(
(() => {
  const out = [];
  const walker = document.createTreeWalker(document.querySelector('.bookingslip'), NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  for (let node = walker.currentNode; node; node = walker.nextNode()) {
    let boxes;
    if (node.nodeType === Node.TEXT_NODE) { const r = document.createRange(); r.selectNodeContents(node); boxes = [...r.getClientRects()]; }
    else boxes = [...node.getClientRects()];
    out.push((node.nodeName) + ' ' + boxes.map((b) => [b.x, b.y, b.width, b.height].map((v) => v.toFixed(3)).join(',')).join(' '));
  }
  return out.join('\n');
})()
)JS";

class SlipLayout : public ::testing::Test {
 protected:
  QWebEnginePage page;

  bool load(const std::string& html) {
    const bool ok = testing::load_html(page, html);
    // Fonts that fallback brought in are loaded before anything is measured.
    js("document.fonts.ready.then(() => 0)");
    return ok;
  }
  QVariant js(const QString& code) { return testing::run_js(page, code); }

  QJsonObject measure() { return QJsonDocument::fromJson(js(kMeasure).toString().toUtf8()).object(); }

  // The page printed on A6 paper with no margins, as PDF.
  QByteArray print_a6() {
    QEventLoop loop;
    QByteArray pdf;
    page.printToPdf(
        [&](const QByteArray& bytes) {
          pdf = bytes;
          loop.quit();
        },
        QPageLayout(QPageSize(QPageSize::A6), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return pdf;
  }
};

const LocalTime kMorning{2025, 3, 7, 9, 5, 0};

// A slip whose hospital, doctor and patient are all written as `text`.
std::string slip_in(const std::string& text) {
  SlipSettings s;
  s.hospital_name = text;
  s.address = text + ", Opposite Government Hospital, Station Road, 411001";
  s.mobile = "+91 98765 43210, +91 20 2553 0000";
  s.phidcode = "PHID: ";
  s.print_dialog = false;
  const Json pinfo{{"phid", 1234},        {"bid", 17},      {"p_name", text},     {"p_age", 34},
                   {"gender", "Female"}, {"p_mob_nu", "9822012345"}, {"drname", "Dr. " + text},
                   {"p_type", "New"},    {"conslt_fee", 500}};
  const Json drinfo{{"degree", "MBBS, MD"}, {"specialization", text}};
  return build_slip_document(s, pinfo, drinfo, "", kMorning, "www.velmora.example");
}

class SlipInEveryScript : public SlipLayout, public ::testing::WithParamInterface<testing::ScriptName> {};

TEST_P(SlipInEveryScript, KeepsItsLinesInTheirCells) {
  VELMORA_NEEDS_POSIX_TOOLS();  // pdffonts and the Noto faces
  const auto& name = GetParam();
  ASSERT_TRUE(load(slip_in(name.text)));
  const QJsonObject m = measure();
  SCOPED_TRACE(QJsonDocument(m).toJson(QJsonDocument::Compact).toStdString());
  EXPECT_GT(m["mobileToRule"].toDouble(), 0) << "the dashed rule runs through the phone line";
  EXPECT_EQ(m["phidLines"].toInt(), 1) << "the PHID line wraps";
  EXPECT_EQ(m["labelLines"].toInt(), 3) << "a label of the left column wraps";
  EXPECT_LE(m["right"].toDouble(), m["slipRight"].toDouble() + 0.01) << "a value runs out of the slip";
  // Everything, QR code and footer too, on the A6 sheet, and no line's
  // letters (vowel signs, subscripts, stacked accents) touching another's.
  EXPECT_LE(m["end"].toDouble(), 147) << "the slip runs off its A6 block";
  EXPECT_TRUE(m["overlaps"].toArray().isEmpty()) << "letters of two lines meet";

  // Printed on A6 paper, kept to be looked at.
  const QByteArray pdf = print_a6();
  ASSERT_FALSE(pdf.isEmpty());
  const char* keep = std::getenv("VELMORA_BUILD_DIR");
  const std::filesystem::path dir = std::filesystem::path(keep ? keep : ".") / "tests" / "slip_layout";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / (std::string(name.script) + ".pdf")).string();
  testing::write_file(file, pdf.toStdString());
  // One page, its last line of text within 147 mm of the top.
  const auto printed = testing::pdf_probe::read_text(file);
  EXPECT_EQ(printed.pages, 1) << file;
  double lowest = 0;
  for (const auto& w : printed.words) lowest = std::max(lowest, w.y_max);
  EXPECT_LE(lowest * 25.4 / 72, 147) << file;
  EXPECT_NE(printed.all().find("THANK YOU!"), std::string::npos) << file;
  // Each script's letters come from that script's Noto sans face, in its
  // own bold where the slip is bold: no serif face, no Grantha font (which
  // draws a Tamil letter with a vowel sign as nothing), no mixture of
  // Arabic faces; pictographs from Symbola's outlines.
  std::set<std::string> faces;
  for (const auto& font : testing::pdf_probe::read_fonts(file)) {
    const std::string face = font.name.substr(font.name.find('+') + 1);
    EXPECT_TRUE(face.rfind("NotoSans-", 0) == 0 || (*name.noto_face && face.rfind(name.noto_face, 0) == 0) ||
                face == "Symbola")
        << face << " in " << file;
    faces.insert(face);
  }
  if (*name.noto_face) {
    EXPECT_TRUE(faces.count(std::string(name.noto_face) + "-Regular")) << file;
    EXPECT_TRUE(faces.count(std::string(name.noto_face) + "-Bold")) << file;
  }
}

// A slip whose text fits its cells lays out box for box and line for line as
// the slip did before values could wrap inside their cells (the document
// that the slip's template made then, for the same booking).
TEST_F(SlipLayout, FittingLatinSlipLaysOutAsBefore) {
  const std::string reference = testing::read_file(testing::source_path("tests/fixtures/slip/latin_slip_reference.html"));
  ASSERT_TRUE(load(reference));
  const QString before = js(kGeometry).toString();
  const SlipSettings s = testing::clinic_slip_settings();
  ASSERT_TRUE(load(build_slip_document(s, testing::full_pinfo(), testing::full_drinfo(), "iVBORw0KGgo=",
                                       LocalTime{2025, 3, 7, 21, 5, 0}, "www.velmora.example")));
  const QString after = js(kGeometry).toString();
  EXPECT_GT(before.count('\n'), 40);
  EXPECT_EQ(after.toStdString(), before.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Names, SlipInEveryScript, ::testing::ValuesIn(testing::names_in_every_script()),
                         [](const auto& info) { return std::string(info.param.script); });

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::testing::run_web_engine_tests(argc, argv); }
