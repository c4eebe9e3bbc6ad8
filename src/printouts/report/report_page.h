#pragma once
// The A4 page that the daily fee report and the day close share: its margins,
// the hospital header of page 1, the footer of every page, and where a
// printout of one doctor's day is filed in the documents folder.
#include <filesystem>
#include <string>
#include <vector>

#include "common/clock.h"
#include "config/hospital_config.h"
#include "printouts/pdf/layout.h"

namespace velmora::report_page {

// The width between the page's 10 pt side margins: 575.28 pt.
constexpr double kUsableWidth = pdf::kA4Width - 20;

// A4 with 10 pt side and top margins and a body that stops above the
// footer's rule, 15 mm above the bottom edge.
pdf::PageSetup a4_setup(const std::string& title);

// The hospital header of page 1 as it is drawn: the name, then the address
// and phone, each wrapped between the ends of the rule under them.
struct HospitalLines {
  std::vector<std::string> name, address;

  // The header of `config` as it reads now. Throws Error as
  // read_report_header does.
  static HospitalLines of(const HospitalConfig& config);
  // How much further down the rule, and the body under it, lie than for a
  // header of one line each.
  double extra() const;
  // The lines, centred, and the rule under them.
  void draw(pdf::Canvas& c) const;
  // The space the body leaves for the header above its first line.
  double body_offset() const { return 40 + extra(); }

  static constexpr double kNameLeading = 16.8;     // 1.2 times the name's 14 pt
  static constexpr double kAddressLeading = 10.8;  // 1.2 times the address's 9 pt
};

// The footer of a page: `left` (cut with an ellipsis a blank short of the
// centre text), `centre` in the middle, the page number on the right, and
// the rule above them.
void draw_footer(pdf::Canvas& c, const std::string& left, const std::string& centre);

// The file of a doctor's printout for `day`:
// documents_dir/<yyyy>/<Month>/<dd Mon yyyy>_<doctor>_<suffix>, the doctor
// in the reduced form that keeps vowel signs and marks (so that "डॉ. मीना"
// and "डॉ. मनु" get two files), blanks as underscores. Its folder is
// created; throws Error when it cannot be.
std::filesystem::path doctor_file(const std::string& documents_dir, const LocalTime& day, const std::string& doctor,
                                  const std::string& suffix);

// Adds `value` to `sum`; false, leaving `sum` as it was, when the result
// would not fit in a long long.
bool add_within_range(long long& sum, long long value);

}  // namespace velmora::report_page
