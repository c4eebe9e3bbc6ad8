/*
 * Builds small PDF documents from paragraphs, spacers and tables, reads them back through the
 * probe, and checks where the words, fonts, lines and colours ended up. The fixture's build writes
 * the document to a new file in a temporary folder, expects no syntax errors in it and returns its
 * words with their boxes. path_ names the file written last, so a test that also wants fonts,
 * pixels or a file size must ask before it builds again. Tests that expect an exception call
 * build_pdf or the constructors directly and write no file. Positions read back run down from the
 * top of the page, while a Canvas counts y up from the bottom.
 */
#include "printouts/pdf/layout.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/command.h"
#include "support/pdf_probe.h"
#include "support/platform.h"
#include "support/temp_dir.h"

namespace velmora::pdf {
namespace {

namespace probe = testing::pdf_probe;
using testing::TempDir;

// Slack for positions read back from the file; font sizes are compared with a tighter 0.2.
constexpr double kTol = 0.3;  // points

class Layout : public ::testing::Test {
 protected:
  void SetUp() override { VELMORA_NEEDS_POSIX_TOOLS(); }
  // Builds, writes and reads back a document.
  probe::Text build(const std::vector<Flowable>& story, const PageSetup& setup, const PageDecoration& first = {},
                    const PageDecoration& later = {}) {
    // A new number for each build keeps a test's earlier documents on disk while path_ moves on to
    // the latest.
    path_ = dir_ / ("doc" + std::to_string(++n_) + ".pdf");
    testing::write_file(path_, build_pdf(setup, story, first, later));
    EXPECT_EQ(probe::syntax_errors(path_), "");
    return probe::read_text(path_);
  }
  static PageSetup margins(double m) {
    PageSetup s;
    s.left_margin = s.right_margin = s.top_margin = s.bottom_margin = m;
    return s;
  }
  // Expects exactly one word with this text. The result refers to found_, which the next call
  // overwrites, so a caller that needs several words at once copies them. With no match the check
  // fails without ending the test, and an empty Word is returned.
  const probe::Word& only(const probe::Text& t, const std::string& text) {
    auto w = t.find(text);
    EXPECT_EQ(w.size(), 1u) << text;
    static probe::Word none;
    return w.empty() ? none : (found_ = w[0]);
  }

  TempDir dir_;
  std::string path_;
  int n_ = 0;
  probe::Word found_;
};

TEST_F(Layout, ParagraphsStackDownTheFrameInTheirAlignment) {
  ParagraphStyle left, centre, right;
  centre.alignment = Align::center;
  right.alignment = Align::right;
  auto t = build({Paragraph("Left", left), Spacer{30}, Paragraph("Centre", centre), Paragraph("Right", right)},
                 margins(100));
  ASSERT_EQ(t.pages, 1);
  // Plain auto copies each word, so the three stay distinct although they all come through found_.
  const auto l = only(t, "Left"), c = only(t, "Centre"), r = only(t, "Right");
  EXPECT_NEAR(l.x_min, 100, kTol);
  EXPECT_NEAR(c.x_mid(), kA4Width / 2, kTol);
  EXPECT_NEAR(r.x_max, kA4Width - 100, kTol);
  // 10 pt text on 12 pt lines, its glyph box centred in the line.
  EXPECT_NEAR(probe::baseline_of(l), 100 + 8.555, kTol);
  // One 12 pt line and the 30 pt spacer lie between these baselines; the next pair has no spacer,
  // so just the line remains.
  EXPECT_NEAR(probe::baseline_of(c) - probe::baseline_of(l), 12 + 30, kTol);
  EXPECT_NEAR(probe::baseline_of(r) - probe::baseline_of(c), 12, kTol);
}

TEST_F(Layout, ParagraphWrapsAtBlanksWithinTheFrame) {
  const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi";
  PageSetup setup = margins(220);  // a frame 155 pt wide
  // Three blanks join the two copies, which must still read back as plain separate words.
  auto t = build({Paragraph(words + "   " + words)}, setup);
  std::set<double> lines;
  std::set<std::string> known;
  // a is the start of a word and b the blank after it. After the last word b becomes the length of
  // the text, so a ends one past it and the loop stops.
  for (std::size_t a = 0, b; a < words.size(); a = b + 1) {
    b = words.find(' ', a);
    if (b == std::string::npos) b = words.size();
    known.insert(words.substr(a, b - a));
  }
  for (const auto& w : t.words) {
    EXPECT_GE(w.x_min, 220 - kTol) << w.text;
    EXPECT_LE(w.x_max, kA4Width - 220 + kTol) << w.text;
    EXPECT_TRUE(known.count(w.text)) << "a word was split: " << w.text;
    // Words of one line may differ slightly in height, so rounded tops count the lines.
    lines.insert(std::round(w.y_min));
  }
  EXPECT_GT(lines.size(), 3u);
  // The 16 words are all different and occur twice, so 32 must come back; a lost or split word
  // changes the count.
  EXPECT_EQ(t.words.size(), 2 * known.size());
}

TEST_F(Layout, InlineBoldAndFontSize) {
  auto t = build({Paragraph("plain <b>bold</b> <font size=20>big</font>"), Paragraph("next")}, margins(50));
  EXPECT_NEAR(probe::size_of(only(t, "plain")), 10, 0.2);
  EXPECT_NEAR(probe::size_of(only(t, "big")), 20, 0.2);
  // The bold face is wider than the regular one for the same letters.
  auto t2 = build({Paragraph("bold"), Paragraph("<b>bold</b>")}, margins(50));
  // Both documents' words are found in story order: b[0] is the regular word and b[1] the bold
  // one.
  auto b = t2.find("bold");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_GT(b[1].x_max - b[1].x_min, b[0].x_max - b[0].x_min + 1);
  std::set<std::string> fonts;
  // path_ now names the second document, so these are its fonts alone.
  for (const auto& f : probe::read_fonts(path_)) fonts.insert(f.name);
  EXPECT_EQ(fonts, (std::set<std::string>{"Helvetica", "Helvetica-Bold"}));
  // The line that holds 20 pt text is 24 pt tall instead of 12, its glyph
  // box centred in it.
  EXPECT_NEAR(probe::baseline_of(only(t, "plain")), 50 + (24 - 18.5) / 2 + 14.36, kTol);
  // The first line takes its full 24 pt, then the 10 pt line adds its own 8.555: half of the 12 -
  // 9.25 left over, plus 7.18 above the baseline.
  EXPECT_NEAR(probe::baseline_of(only(t, "next")), 50 + 24 + 8.555, kTol);
}

TEST_F(Layout, TableColumnsAlignmentAndLaterCommandsWinning) {
  // Cells are addressed as {column, row}, and negative numbers count from the end, so {1, -1} is
  // b1 here. The second command sets a1 and b1 to the right, then the third takes b1 back to the
  // left.
  std::vector<std::vector<Cell>> rows = {{"H0", "H1", "H2"}, {"a0", "a1", "a2"}, {"b0", "b1", "b2"}};
  Table table(rows, {100, 150, 50},
              {
                  style::Align{{0, 0}, {-1, -1}, Align::center},
                  style::Align{{1, 1}, {1, -1}, Align::right},
                  style::Align{{1, -1}, {1, -1}, Align::left},
                  style::Align{{0, 1}, {0, 1}, Align::left},
              });
  auto t = build({table}, margins(50));
  // The columns add up to 300 pt, and what the frame has left over is split evenly on both sides.
  const double x0 = 50 + (kA4Width - 100 - 300) / 2;  // centred in the frame
  const double edges[] = {x0, x0 + 100, x0 + 250, x0 + 300};
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(only(t, "H" + std::to_string(c)).x_mid(), (edges[c] + edges[c + 1]) / 2, kTol);
  EXPECT_NEAR(only(t, "a0").x_min, edges[0] + 3, kTol);  // its own LEFT
  // No later command touches b0, so the centring given to the whole table still holds.
  EXPECT_NEAR(only(t, "b0").x_mid(), (edges[0] + edges[1]) / 2, kTol);
  EXPECT_NEAR(only(t, "a1").x_max, edges[2] - 3, kTol);  // RIGHT
  EXPECT_NEAR(only(t, "b1").x_min, edges[1] + 3, kTol);  // LEFT came later for the last row
  // Rows of one line: 12 pt leading and 3 pt above and below.
  EXPECT_NEAR(probe::baseline_of(only(t, "a0")) - probe::baseline_of(only(t, "H0")), 18, kTol);
  // The first row starts at the top margin: 3 pt of padding, then the baseline 8.555 pt into the
  // line.
  EXPECT_NEAR(probe::baseline_of(only(t, "H0")), 50 + 3 + 8.555, kTol);
}

TEST_F(Layout, TableBackgroundsTextColourAndLines) {
  std::vector<std::vector<Cell>> rows = {{"Head", "Head"}, {"x", "y"}, {"x", "y"}};
  Table grid(rows, {100, 100},
             {
                 style::Background{{0, 0}, {-1, 0}, Color::named("grey")},
                 style::TextColor{{0, 0}, {-1, 0}, Color::named("white")},
                 style::Grid{{0, 0}, {-1, -1}, 0.5, Color::named("black")},
                 style::Background{{0, -1}, {-1, -1}, Color::named("#D3D3D3")},
             });
  Table box(rows, {100, 100}, {style::Box{{0, 0}, {-1, -1}, 1.0, Color::named("black")}});
  build({grid, Spacer{50}, box}, margins(50));
  // The page is rendered because colours and rules do not show up in the text that is read back.
  auto px = probe::render(path_, 1, dir_ / "page");
  const double x0 = 50 + (kA4Width - 100 - 200) / 2;
  // Rows are 18 pt high: header 50..68, then 68..86 and 86..104.
  EXPECT_NEAR(px.at_pt(x0 + 80, 52), 128, 3);  // grey header, away from its text
  // The hex colour has 0xD3 = 211 in each channel, so its grey level is 211 too.
  EXPECT_NEAR(px.at_pt(x0 + 80, 88), 211, 3);  // light grey last row
  EXPECT_GT(px.at_pt(x0 + 80, 70), 250);       // white middle row
  // White text on grey: the header's word (at the left of its cell) holds
  // pixels lighter than its ground.
  int lightest = 0;
  // Steps of a quarter point are fine enough to land inside the thin strokes of the letters. The
  // scan starts at the 3 pt padding and stays within the header row.
  for (double x = x0 + 3; x < x0 + 30; x += 0.25)
    for (double y = 54; y < 64; y += 0.25) lightest = std::max(lightest, px.at_pt(x, y));
  EXPECT_GT(lightest, 200);
  // GRID: every column edge and row edge is drawn; BOX: only the outline.
  for (double x : {x0, x0 + 100, x0 + 200}) EXPECT_LT(px.darkest_near(x, 77), 100) << x;
  // Halfway across the first column, clear of the vertical lines. The edges at 86 and 104 must
  // stay dark although the last row's background comes after the grid in the list.
  for (double y : {50.0, 68.0, 86.0, 104.0}) EXPECT_LT(px.darkest_near(x0 + 50, y), 100) << y;
  // Three rows of 18 pt end the first table at 50 + 54 = 104, and the spacer adds 50.
  const double top = 104 + 50;  // the second table
  EXPECT_LT(px.darkest_near(x0, top + 27), 100);
  EXPECT_LT(px.darkest_near(x0 + 200, top + 27), 100);
  // The box has no inner lines: neither at the column edge, halfway down the second row, nor below
  // at the row edge, halfway across the second column.
  EXPECT_GT(px.darkest_near(x0 + 100, top + 27), 200);
  EXPECT_GT(px.darkest_near(x0 + 150, top + 18), 200);
}

TEST_F(Layout, RowsMoveWholeToTheNextPageUnderTheRepeatedHeader) {
  std::vector<std::vector<Cell>> rows = {{"Number", "Text"}};
  // Every third row holds three lines and is 3 * 12 + 6 = 42 pt high, the others 18. The 90 rows
  // need 30 * 42 + 60 * 18 = 2340 pt, more than three A4 frames hold, and the mixed heights make
  // page ends fall at different places.
  for (int i = 1; i <= 90; ++i) {
    std::string n = std::to_string(i);
    rows.push_back({"n" + n, i % 3 ? "t" + n : "t" + n + "\nu" + n + "\nv" + n});
  }
  std::vector<int> calls;
  // The first-page decoration records the page number and the later one its negative, so a list
  // such as 1, -2, -3 shows which of them ran on which page, and how often.
  PageDecoration first = [&](Canvas& c) { calls.push_back(c.page_number()); };
  PageDecoration later = [&](Canvas& c) { calls.push_back(-c.page_number()); };
  // The last argument makes one row the header that is repeated.
  const Table table(rows, {100, 100}, {style::Grid{{0, 0}, {-1, -1}, 0.5, Color::named("black")}}, 1);
  auto t = build({table}, margins(50), first, later);
  ASSERT_GE(t.pages, 3);
  std::vector<int> expected{1};
  for (int p = 2; p <= t.pages; ++p) expected.push_back(-p);
  EXPECT_EQ(calls, expected);

  // The number of the row expected next. It carries on across pages, so a row that is skipped,
  // repeated or out of order fails at once.
  int next = 1;
  for (int p = 1; p <= t.pages; ++p) {
    auto words = t.on_page(p);
    ASSERT_FALSE(words.empty());
    // The header opens every page.
    auto top =
        *std::min_element(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.y_min < b.y_min; });
    EXPECT_EQ(t.line_text(top), "Number Text") << "page " << p;
    for (const auto& w : words) {
      // A small n marks the first cell of a body row; the header's "Number" has a capital and is
      // passed over.
      if (w.text[0] != 'n') continue;
      EXPECT_EQ(w.text, "n" + std::to_string(next)) << "rows in order";
      if (next % 3 == 0) {
        // All three lines of a tall row are on the row's page.
        for (const char* k : {"t", "u", "v"}) EXPECT_EQ(t.find(k + std::to_string(next), p).size(), 1u) << next;
      }
      ++next;
    }
    for (const auto& w : words) EXPECT_LE(w.y_max, kA4Height - 50 + kTol) << "inside the frame";
  }
  // One past the last row, so all 90 were seen.
  EXPECT_EQ(next, 91);
}

TEST_F(Layout, CellTextWrapsAtLineBreakOpportunities) {
  // Each cell is 60 pt wide, its text 54 pt, with the "CJK" word wrap or
  // without: lines break where Unicode's line-breaking rules allow (after a
  // blank or a hyphen), and inside a word only when the word alone is wider
  // than the cell, then between grapheme clusters.
  struct Case {
    std::string text;
    std::vector<std::string> lines;  // as read back, top to bottom
  };
  // At 10 pt a Helvetica W is 9.44 pt wide: five take 47.2 pt and a sixth would make 56.6, over
  // the 54 available. "Subrahman" likewise takes 51.7 pt, and the y would bring it to 56.7.
  const Case cases[] = {
      {"Venkata Subrahmanya", {"Venkata", "Subrahman", "ya"}},
      {"Ravi Kiran Rao", {"Ravi Kiran", "Rao"}},
      {"Kothrud-Karve Nagar", {"Kothrud-", "Karve", "Nagar"}},
      {"கிருஷ்ண கிருஷ்ண", {"கிருஷ்ண", "கிருஷ்ண"}},
      {"WWWWWWWWWW", {"WWWWW", "WWWWW"}},
  };
  for (bool cjk : {false, true}) {
    for (const Case& c : cases) {
      std::vector<StyleCommand> style;
      if (cjk) style.push_back(style::WordWrapCjk{{0, 0}, {-1, -1}});
      auto t = build({Table({{c.text}}, {60}, style)}, margins(50));
      // The margins are equal, so a table centred in the frame is centred on the page as well.
      const double x0 = (kA4Width - 60) / 2;
      std::vector<std::string> lines;
      double last_y = -1;
      for (const auto& w : t.words) {
        EXPECT_GE(w.x_min, x0 + 3 - kTol) << w.text;
        EXPECT_LE(w.x_max, x0 + 57 + kTol) << w.text << " runs out of its cell";
        // Lines lie 12 pt apart, so a step of more than 2 pt in height starts a new one. Words at
        // the same height are joined by a blank, which gives "Ravi Kiran" as one line.
        if (lines.empty() || std::abs(w.y_min - last_y) > 2)
          lines.push_back(w.text);
        else
          lines.back() += " " + w.text;
        last_y = w.y_min;
      }
      EXPECT_EQ(lines, c.lines) << c.text << (cjk ? " (CJK)" : "");
    }
  }
}

TEST_F(Layout, CharactersOutsideCp1252AreDrawnInAnEmbeddedUnicodeFont) {
  // The literal is cut after \xB9 because a hex escape takes in every hex digit that follows, and
  // the 5 of 500 would become part of it.
  auto t = build({Paragraph("\xC5\x8Cno paid \xE2\x82\xB9"
                            "500, <b>\xC5\x8Cta</b> too")},
                 margins(50));
  for (const char* w : {"\xC5\x8Cno",
                        "\xE2\x82\xB9"
                        "500,",
                        "\xC5\x8Cta", "paid"})
    EXPECT_EQ(t.find(w).size(), 1u) << w;
  std::map<std::string, bool> embedded;
  // An embedded subset's name has a tag and a plus sign before it. Without a plus, find gives
  // npos, and npos + 1 wraps to 0, so the whole name is kept.
  for (const auto& f : probe::read_fonts(path_)) embedded[f.name.substr(f.name.find('+') + 1)] = f.embedded;
  EXPECT_EQ(
      embedded,
      (std::map<std::string, bool>{
          {"Helvetica", false}, {"Helvetica-Bold", false}, {"DejaVuSans", true}, {"DejaVuSans-Bold", true}}));
  // The runs follow each other with no gap and no overlap.
  const auto o = only(t, "\xC5\x8Cno");
  // Widths in thousandths of the font size: 787 for the first letter from DejaVu Sans, 556 each
  // for n and o from Helvetica. At 10 pt that makes 18.99 pt.
  EXPECT_NEAR(o.x_max - o.x_min, (787 + 556 + 556) / 100.0, 0.6);
}

TEST_F(Layout, NoFontForACharacterIsAnError) {
  PageSetup setup;
  // With an empty list there is no font to turn to for U+014C, which CP1252 lacks. The message
  // must name the character.
  setup.unicode_fonts = std::vector<std::string>{};
  setup.unicode_bold_fonts = std::vector<std::string>{"/nonexistent/font.ttf"};
  try {
    build_pdf(setup, {Paragraph("\xC5\x8Cno")});
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("U+014C"), std::string::npos) << e.what();
  }
  // Text that CP1252 holds needs no such font.
  EXPECT_NO_THROW(build_pdf(setup, {Paragraph("Ono")}));
}

TEST_F(Layout, ACharacterNoFontHasIsAQuestionMark) {
  // A file that is no font is passed over. Devanagari without a script font
  // to shape it with, and an emoji of a later Unicode than any font here,
  // are each drawn as one question mark per character, never as U+FFFD.
  testing::write_file(dir_ / "broken.ttf", "not a font");
  PageSetup setup = margins(50);
  setup.unicode_fonts =
      std::vector<std::string>{dir_ / "broken.ttf", testing::platform::host_path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")};
  setup.script_fonts = std::vector<std::string>{};
  auto t = build({Paragraph("\xE0\xA4\x95\xE0\xA4\xBE and \xC5\x8Cno \xF0\x9F\xAB\xA8\xF0\x9F\xAB\xA8")}, setup);
  // The Devanagari letter and its vowel sign are two characters, hence two marks, and so are the
  // two emoji. The letter U+014C survives because DejaVu Sans is still reached after the broken
  // file.
  EXPECT_EQ(t.all(), "?? and \xC5\x8Cno ?? ");
}

TEST_F(Layout, EmojiAreDrawnAsOutlinesFromASymbolFont) {
  auto t = build({Paragraph("Asha \xF0\x9F\x99\x82 <b>Ravi \xF0\x9F\x91\x8D</b> \xE2\x98\x8E")}, margins(50));
  EXPECT_EQ(t.all(), "Asha \xF0\x9F\x99\x82 Ravi \xF0\x9F\x91\x8D \xE2\x98\x8E ");
  std::map<std::string, bool> embedded;
  for (const auto& f : probe::read_fonts(path_)) embedded[f.name.substr(f.name.find('+') + 1)] = f.embedded;
  // Looking up a missing name yields false, so an absent font fails the check just as one that is
  // not embedded does.
  EXPECT_TRUE(embedded["Symbola"]) << "fonts-symbola is a dependency";
}

TEST_F(Layout, DecorationsDrawOverEachPage) {
  PageDecoration deco = [](Canvas& c) {
    c.save_state();
    c.set_font("Helvetica", 9);
    c.draw_string(20, 20, "left");
    c.draw_centred_string(c.width() / 2, 20, "middle");
    c.draw_right_string(c.width() - 20, 20, "Page " + std::to_string(c.page_number()));
    c.set_line_width(0.5);
    c.line(20, 30, c.width() - 20, 30);
    c.restore_state();
  };
  std::vector<Flowable> story;
  // 120 lines of 12 pt need 1440 pt. An A4 frame with these margins is about 742 pt high and holds
  // 61 lines, so the story fills two pages.
  for (int i = 0; i < 120; ++i) story.emplace_back(Paragraph("line " + std::to_string(i)));
  auto t = build(story, margins(50), deco, deco);
  ASSERT_EQ(t.pages, 2);
  for (int p = 1; p <= 2; ++p) {
    auto left = t.find("left", p), middle = t.find("middle", p), num = t.find(std::to_string(p), p);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(middle.size(), 1u);
    std::erase_if(num, [](const probe::Word& w) { return w.y_min < kA4Height - 40; });  // not the body's
    ASSERT_EQ(num.size(), 1u);
    EXPECT_NEAR(left[0].x_min, 20, kTol);
    EXPECT_NEAR(middle[0].x_mid(), kA4Width / 2, kTol);
    EXPECT_NEAR(num[0].x_max, kA4Width - 20, kTol);
    // Drawn at y = 20 from the bottom, which reads back as the page height less 20.
    EXPECT_NEAR(probe::baseline_of(left[0]), kA4Height - 20, kTol);
    EXPECT_NEAR(probe::size_of(left[0]), 9, 0.2);
  }
  // The footer's rule, drawn at y = 30, must be on the second page too.
  auto px = probe::render(path_, 2, dir_ / "p2");
  EXPECT_LT(px.darkest_near(kA4Width / 2, kA4Height - 30), 100);
}

TEST_F(Layout, TallRowsAndBadTablesAreErrors) {
  std::string tall;
  // 100 lines of 12 pt are 1200 pt, more than a whole page's frame, so no page break can make room
  // for the row.
  for (int i = 0; i < 100; ++i) tall += "line\n";
  try {
    build_pdf(margins(50), {Table({{"h"}, {"ok"}, {tall}}, {100}, {}, 1)});
    FAIL() << "no error";
  } catch (const LayoutError& e) {
    // Rows count from 0 with the header included: "h" is 0, "ok" is 1 and the tall row 2.
    EXPECT_EQ(e.row(), 2);
  }

  using Rows = std::vector<std::vector<Cell>>;
  const Rows two = {{"a", "b"}, {"c", "d"}};
  struct Case {
    const char* what;
    Rows rows;
    std::vector<double> widths;
    std::vector<StyleCommand> style;
  };
  // These are refused as soon as the Table is constructed, before any layout. With two columns,
  // column 2 is one past the end; with two rows, row -3 stands for 2 - 3 = -1, before the first.
  const Case cases[] = {
      {"a row short of a cell", {{"a", "b"}, {"c"}}, {10, 10}, {}},
      {"a width of 0", two, {10, 0}, {}},
      {"no columns", {}, {}, {}},
      {"a column beyond the table", two, {10, 10}, {style::Align{{0, 0}, {2, 0}, Align::left}}},
      {"a row before the table", two, {10, 10}, {style::Align{{0, -3}, {0, 0}, Align::left}}},
      {"an unknown font", two, {10, 10}, {style::Font{{0, 0}, {-1, -1}, "Comic Sans"}}},
      {"a negative font size", two, {10, 10}, {style::FontSize{{0, 0}, {-1, -1}, -1}}},
      {"a leading of 0", two, {10, 10}, {style::Leading{{0, 0}, {-1, -1}, 0}}},
      {"a negative line width", two, {10, 10}, {style::Box{{0, 0}, {-1, -1}, -0.5, Color{}}}},
      {"a negative padding", two, {10, 10}, {style::TopPadding{{0, 0}, {-1, -1}, -1}}},
  };
  for (const Case& c : cases) EXPECT_THROW(Table(c.rows, c.widths, c.style), std::invalid_argument) << c.what;
  EXPECT_THROW(Color::named("mauveish"), std::invalid_argument);
  ParagraphStyle bad;
  bad.font_name = "Arial";
  EXPECT_THROW(Paragraph("x", bad), std::invalid_argument);
  // The markup is parsed on construction as well, so a tag it does not take throws here and not in
  // build_pdf.
  EXPECT_THROW(Paragraph("<i>x</i>"), std::invalid_argument);
}

// A decoration that fails halfway fails the document as a whole; under
// LeakSanitizer this also shows that the half-drawn page is released with it.
TEST_F(Layout, AFailingDecorationFailsTheDocument) {
  // Throws at the unknown font, with text already drawn and the saved state not yet restored.
  auto footer = [&](Canvas& c) {
    c.save_state();
    c.draw_string(10, 10, "Page 1");
    c.set_font("Nonexistent", 9);
  };
  // Repeated to show that one failed build does not change how the next one ends; the good footer
  // after it must still work.
  for (int i = 0; i < 3; ++i) EXPECT_THROW(build_pdf(margins(20), {Paragraph("Body")}, footer), std::invalid_argument);
  EXPECT_NO_THROW(build_pdf(margins(20), {Paragraph("Body")}, [](Canvas& c) { c.draw_string(10, 10, "Page 1"); }));
}

TEST_F(Layout, EmptyStoryAndUncompressedOutputAreValidDocuments) {
  auto empty = build({}, PageSetup{});
  // A story without content still gives one blank page.
  EXPECT_EQ(empty.pages, 1);
  EXPECT_TRUE(empty.words.empty());

  // Parentheses and backslashes delimit and escape strings in PDF syntax, so they must be escaped
  // on writing to read back unchanged.
  std::vector<std::vector<Cell>> rows = {{"(paren)", "back\\slash"}, {"\xC5\x8C", "x"}};
  std::vector<Flowable> story{Paragraph("Title &amp; (more)"), Table(rows, {100, 100}, {}, 1)};
  PageSetup plain;
  plain.compress = false;
  auto a = build(story, PageSetup{});
  // Taken before the next build, which points path_ at another file.
  const std::size_t compressed = testing::read_file(path_).size();
  auto b = build(story, plain);
  EXPECT_GT(testing::read_file(path_).size(), compressed);
  EXPECT_EQ(a.all(), b.all());
  // The paragraph's &amp; is markup and reads back as a plain ampersand.
  EXPECT_EQ(a.all(), "Title & (more) (paren) back\\slash \xC5\x8C x ");
}

}  // namespace
}  // namespace velmora::pdf
