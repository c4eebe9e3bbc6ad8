#include "printouts/report/report.h"

#include <cmath>
#include <filesystem>
#include <string_view>

#include "common/errors.h"
#include "common/files.h"
#include "common/native_path.h"
#include "common/text.h"
#include "common/utf8.h"
#include "printouts/pdf/layout.h"
#include "printouts/report/report_page.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using pdf::Color;
namespace style = pdf::style;

constexpr const char* kDoctorNameTooLong = "the doctor's name is too long for the report";
using report_page::kUsableWidth;

// A value as it appears in an error message: its JSON text, shortened.
std::string shown(const Json& v) {
  std::string s = v.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (utf8_length(s) > 40) s = utf8_prefix(s, 40) + "...";
  return s;
}

// A member that must be text when present; the empty text when absent.
std::string text_member(const Json& item, const char* key, std::size_t row) {
  auto it = item.find(key);
  if (it == item.end()) return {};
  if (!it->is_string()) throw Error("row " + std::to_string(row) + ": " + key + " is not text: " + shown(*it));
  return it->get<std::string>();
}

// The fee table's rows, read from the patient info objects before anything
// is written.
struct FeeTable {
  std::vector<std::vector<pdf::Cell>> rows;
  long long online = 0;
  long long total = 0;
};

// Why a fee cannot be read as a whole number: a whole number beyond the
// 64-bit range a report totals in is too large, not "not whole".
std::string why_unreadable(const Json& fee) {
  bool whole = fee.is_number_integer() || (fee.is_number_float() && std::isfinite(fee.get<double>()));
  if (fee.is_string()) {
    std::string_view s = trim_js_white_space(fee.get_ref<const std::string&>());
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    whole = !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  }
  return whole ? "is too large for a report, whose fees lie within -9223372036854775808 and 9223372036854775807"
               : "is not a whole number";
}

FeeTable read_rows(const Json& data) {
  if (!data.is_array()) throw Error("data is not an array of patient info objects: " + shown(data));
  FeeTable t;
  t.rows.reserve(data.size() + 2);
  t.rows.push_back({"SN", "Name", "Age", "Gender", "Address", "Mobile", "Type", "Fee"});
  std::size_t n = 0;
  for (const Json& item : data) {
    ++n;
    if (!item.is_object()) throw Error("row " + std::to_string(n) + " is not an object: " + shown(item));
    long long fee = 0;
    if (auto it = item.find("conslt_fee"); it != item.end()) {
      std::optional<long long> v = whole_number(*it);
      if (!v) throw Error("row " + std::to_string(n) + ": conslt_fee " + why_unreadable(*it) + ": " + shown(*it));
      fee = *v;
    }
    std::string name = text_member(item, "p_name", n);
    std::string address = text_member(item, "p_address", n);
    std::string pay_type = text_member(item, "pay_type", n);
    if (!report_page::add_within_range(t.total, fee) || (pay_type == "Online" && !report_page::add_within_range(t.online, fee)))
      throw Error("row " + std::to_string(n) + ": the fees add up to more than a report can hold");
    // Names and addresses are cut to their first 20 characters, less a
    // letter's marks or a conjunct that the cut would split.
    t.rows.push_back({std::to_string(n), utf8_prefix_clusters(name, 20), member_text(item, "p_age"),
                      member_text(item, "gender"), utf8_prefix_clusters(address, 20), member_text(item, "p_mob_nu"),
                      member_text(item, "p_type"), std::to_string(fee) + pay_type});
  }
  t.rows.push_back({"", "", "", "", "Online Fee", std::to_string(t.online), "Total", std::to_string(t.total)});
  return t;
}

// The report being built, as its page decorations see it.
struct FeeReport {
  const Clock& clock;
  std::string drname;
  report_page::HospitalLines hospital;
};

// The footer, with the date of drawing, which may differ from the report
// date.
void footer(pdf::Canvas& c, const FeeReport& report) {
  report_page::draw_footer(c, "Doctor: " + report.drname, format_time(report.clock.now(), "%d %b %Y"));
}

void first_page(pdf::Canvas& c, const FeeReport& report) {
  report.hospital.draw(c);
  footer(c, report);
}

void later_pages(pdf::Canvas& c, const FeeReport& report) { footer(c, report); }

pdf::Table doctor_and_date_table(const std::string& drname, const std::string& date) {
  pdf::ParagraphStyle body;
  pdf::ParagraphStyle right = body;
  right.alignment = pdf::Align::right;
  std::vector<std::vector<pdf::Cell>> rows{{pdf::Paragraph("<b>Doctor:</b> " + pdf::escape_markup(drname), body),
                                            pdf::Paragraph("<b>Date:</b> " + pdf::escape_markup(date), right)}};
  const double w = kUsableWidth / 2 - 20;  // 267.64 pt
  return pdf::Table(std::move(rows), {w, w},
                    {
                        style::Align{{0, 0}, {0, 0}, pdf::Align::left},
                        style::Align{{1, 0}, {1, 0}, pdf::Align::right},
                        style::VAlign{{0, 0}, {-1, -1}, pdf::VAlign::middle},
                        style::BottomPadding{{0, 0}, {-1, -1}, 0},
                    });
}

pdf::Table fee_table(FeeTable t) {
  std::vector<double> widths;
  for (double f : {0.05, 0.18, 0.07, 0.10, 0.20, 0.15, 0.10, 0.10}) widths.push_back(f * kUsableWidth);
  return pdf::Table(std::move(t.rows), std::move(widths),
                    {
                        style::Background{{0, 0}, {-1, 0}, Color::named("grey")},
                        style::TextColor{{0, 0}, {-1, 0}, Color::named("white")},
                        style::Grid{{0, 0}, {-1, -1}, 0.5, Color::named("black")},
                        style::Align{{0, 0}, {-1, -1}, pdf::Align::center},
                        style::Align{{1, 1}, {1, -1}, pdf::Align::left},
                        style::Align{{4, 1}, {4, -1}, pdf::Align::left},
                        style::VAlign{{0, 0}, {-1, -1}, pdf::VAlign::middle},
                        style::WordWrapCjk{{0, 0}, {-1, -1}},
                        style::FontSize{{0, -1}, {-1, -1}, 12},
                        style::Font{{0, -1}, {-1, -1}, "Helvetica-Bold"},
                        style::Background{{0, -1}, {-1, -1}, Color::named("lightgrey")},
                    },
                    1);
}

}  // namespace

std::string generate_pdf(const HospitalConfig& config, const Clock& clock, const std::string& documents_dir,
                         const Json& data, const Json& drname) {
  const LocalTime date = clock.now();
  if (!drname.is_string()) throw Error("drname is not text: " + shown(drname));
  const std::string doctor = drname.get<std::string>();
  FeeTable rows = read_rows(data);
  const std::size_t items = rows.rows.size() - 2;

  const std::string date_text = format_time(date, "%d %b %Y");
  const fs::path file = report_page::doctor_file(documents_dir, date, doctor, "fee_details.pdf");
  const pdf::PageSetup setup = report_page::a4_setup("Daily Fee Report");

  pdf::ParagraphStyle title_style;
  title_style.alignment = pdf::Align::center;
  title_style.font_size = 10;

  report_page::HospitalLines hospital = report_page::HospitalLines::of(config);
  std::vector<pdf::Flowable> story;
  story.emplace_back(pdf::Spacer{hospital.body_offset()});
  story.emplace_back(pdf::Paragraph("Daily Fee Report", title_style));
  story.emplace_back(doctor_and_date_table(doctor, date_text));
  story.emplace_back(pdf::Spacer{10});
  story.emplace_back(fee_table(std::move(rows)));

  const FeeReport report{clock, doctor, std::move(hospital)};
  std::string bytes;
  try {
    bytes = pdf::build_pdf(
        setup, story, [&](pdf::Canvas& c) { first_page(c, report); }, [&](pdf::Canvas& c) { later_pages(c, report); });
  } catch (const pdf::LayoutError& e) {
    // Table row 0 is the header; rows 1..items are the patients.
    if (e.row() >= 1 && static_cast<std::size_t>(e.row()) <= items)
      throw Error("row " + std::to_string(e.row()) + ": the row is too tall to fit on one page");
    // Row 0 of the fee table is its fixed header; a first row taller than a
    // page is the doctor-and-date table's, which holds the name.
    if (e.row() == 0) throw Error(kDoctorNameTooLong);
    throw Error(std::string("the report cannot be laid out: ") + e.what());
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    // The PDF writer's own failures, in its words.
    throw Error(e.what());
  }
  // Written beside its final name and renamed into place: an earlier report
  // of the same name stays whole until the new one is complete.
  try {
    write_file_atomically(path_utf8(file), bytes);
  } catch (const FileInUseError& e) {
    throw Error("the report " + e.path() + " is open in another program; close it and try again");
  }
  return path_utf8(file);
}

}  // namespace velmora
