/*
 * Draws the parts that the A4 printouts share, files them by year and month, and adds whole
 * numbers without overflow. HospitalLines::of wraps the header text first; extra() then turns the
 * line counts into one shift that draw() and the body's offset both use, so that rule and body
 * move together. Heights count from the page's bottom edge, so depths from the top are subtracted
 * from it.
 */
#include "printouts/report/report_page.h"

#include <limits>
#include <system_error>

#include "common/errors.h"
#include "common/native_path.h"
#include "common/text.h"

namespace velmora::report_page {

namespace fs = std::filesystem;
constexpr double kMm = pdf::kPointsPerMm;

pdf::PageSetup a4_setup(const std::string& title) {
  pdf::PageSetup setup;
  setup.left_margin = 10;
  setup.right_margin = 10;
  setup.top_margin = 10;
  // The footer's rule lies 15 mm (42.5 pt) above the bottom edge.
  setup.bottom_margin = 45;
  setup.title = title;
  return setup;
}

HospitalLines HospitalLines::of(const HospitalConfig& config) {
  const ReportHeader h = read_report_header(config);
  const double width = pdf::kA4Width - 20 * kMm;  // between the ends of the rule
  pdf::TextMeasure measure;
  // Font and size here must match those draw() sets, or a wrapped line could run past the rule's
  // ends.
  return {measure.wrap(value_text(h.hospital_name), "Helvetica-Bold", 14, width),
          measure.wrap(value_text(h.address) + "  Mob. No: " + value_text(h.mobile), "Helvetica", 9, width)};
}

// Both lists need at least one line, as size() - 1 is unsigned. Two name lines and three address
// lines give 16.8 + 21.6 = 38.4 pt.
double HospitalLines::extra() const {
  return static_cast<double>(name.size() - 1) * kNameLeading +
         static_cast<double>(address.size() - 1) * kAddressLeading;
}

void HospitalLines::draw(pdf::Canvas& c) const {
  // Lines that do not fit between the rule's ends wrap, each moving the
  // lines under it, the rule and the body down by its height.
  c.save_state();
  double baseline = 25;
  c.set_font("Helvetica-Bold", 14);
  for (const std::string& line : name) {
    c.draw_centred_string(c.width() / 2, c.height() - baseline, line);
    baseline += kNameLeading;
  }
  // Trades the last name leading for a 15 pt gap: one name line gives 25 + 16.8 - 1.8 = 40.
  baseline += 15 - kNameLeading;
  c.set_font("Helvetica", 9);
  for (const std::string& line : address) {
    c.draw_centred_string(c.width() / 2, c.height() - baseline, line);
    baseline += kAddressLeading;
  }
  const double rule = 50 + extra();
  c.set_line_width(0.5);
  c.line(10 * kMm, c.height() - rule, c.width() - 10 * kMm, c.height() - rule);
  c.restore_state();
}

void draw_footer(pdf::Canvas& c, const std::string& left, const std::string& centre) {
  c.save_state();
  c.set_font("Helvetica", 9);
  const double baseline = 10 * kMm;
  c.draw_right_string(c.width() - 10 * kMm, baseline, "Page " + std::to_string(c.page_number()));
  c.draw_centred_string(c.width() / 2, baseline, centre);
  // What is left of the centre text, less two blanks and the 10 mm margin.
  const double room = c.width() / 2 - c.string_width(centre) / 2 - c.string_width(" ") * 2 - 10 * kMm;
  c.draw_string(10 * kMm, baseline, c.fit_string(left, room));
  c.set_line_width(0.5);
  c.line(10 * kMm, 15 * kMm, c.width() - 10 * kMm, 15 * kMm);
  c.restore_state();
}

fs::path doctor_file(const std::string& documents_dir, const LocalTime& day, const std::string& doctor,
                     const std::string& suffix) {
  std::string file_doctor = reduced_doctor_name(doctor, /*keep_combining_marks=*/true);
  // Done before the parts are joined, so the blanks in the date stay.
  for (char& ch : file_doctor)
    if (ch == ' ') ch = '_';
  const fs::path folder =
      utf8_path(documents_dir) / utf8_path(format_time(day, "%Y")) / utf8_path(format_time(day, "%B"));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw Error("cannot create the folder " + path_utf8(folder) + ": " + ec.message());
  return folder / utf8_path(format_time(day, "%d %b %Y") + "_" + file_doctor + "_" + suffix);
}

bool add_within_range(long long& sum, long long value) {
  using limits = std::numeric_limits<long long>;
  // Tests against the limit less the value, since a signed sum that overflows is undefined. With
  // sum 5 below the maximum, adding 10 is refused.
  if (value > 0 ? sum > limits::max() - value : sum < limits::min() - value) return false;
  sum += value;
  return true;
}

}  // namespace velmora::report_page
