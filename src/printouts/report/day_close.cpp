/*
 * Adds up one day's bookings and fees from JSON rows and lays the result out as a PDF. close_day
 * checks the query, drops the rows it does not ask for, counts the rest into ordered maps and
 * answers one JSON object. write_day_close_pdf takes that object back and does no sums of its own,
 * so the key names written by the first half are the ones the second half must read. A null "from"
 * in the object marks a close without hours, and both halves treat bookings without a time
 * accordingly. Nothing is kept between calls.
 */
#include "printouts/report/day_close.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "common/errors.h"
#include "common/files.h"
#include "common/native_path.h"
#include "common/text.h"
#include "printouts/pdf/layout.h"
#include "printouts/report/report_page.h"

namespace velmora {

// A const at namespace scope is private to its source file by default; the extern declaration in
// the included header is what lets other files link to this one.
const char* const kNotRecorded = "not recorded";

namespace {

namespace fs = std::filesystem;
using pdf::Color;
namespace style = pdf::style;

using report_page::add_within_range;
using report_page::kUsableWidth;

// "HH:MM" or "HH:MM:SS" as "HH:MM:SS"; `otherwise` when absent or null.
std::string clock_time(const Json& query, const char* key, const char* otherwise) {
  auto it = query.find(key);
  if (it == query.end() || it->is_null()) return otherwise;
  // A value that is not text becomes "" here and so fails the length test below, which gives it
  // the same message as a badly written time.
  const std::string t = it->is_string() ? it->get<std::string>() : "";
  auto digits = [&](std::size_t at, int most) {
    return t[at] >= '0' && t[at] <= '9' && t[at + 1] >= '0' && t[at + 1] <= '9' &&
           (t[at] - '0') * 10 + (t[at + 1] - '0') <= most;
  };
  // The length is tested first because digits() indexes without checking. "9:30" fails on its
  // length and "24:00" on the hour limit of 23, so an end of 24:00:00 comes only from close_day's
  // default.
  const bool ok = (t.size() == 5 || (t.size() == 8 && t[5] == ':' && digits(6, 59))) && t[2] == ':' &&
                  digits(0, 23) && digits(3, 59);
  if (!ok) throw Error(std::string(key) + " must be a time of day as HH:MM, not " + it->dump());
  // Both bounds leave here eight characters long, which lets close_day compare them as text and
  // hhmm() cut them by position.
  return t.size() == 5 ? t + ":00" : t;
}

// A text key of a row for grouping: the value's text, kNotRecorded for null
// or the empty text.
std::string group_name(const Json& v) {
  // Null and "" must end up as the same text, or bookings without a type would be split over two
  // groups.
  std::string s = v.is_null() ? "" : value_text(v);
  return s.empty() ? kNotRecorded : s;
}

struct Tally {
  long long bookings = 0;
  long long fees = 0;
};

// Each booking counted in total is also counted once in by_type and once in by_mode, so either
// map's bookings add up to the total. The maps sort by name, which makes the output order
// independent of the order of the rows.
struct Summary {
  Tally total;
  std::map<std::string, Tally> by_type, by_mode;
};

Json tallies(const std::map<std::string, Tally>& m, const char* key) {
  Json out = Json::array();
  for (const auto& [name, t] : m) out.push_back(Json{{key, name}, {"bookings", t.bookings}, {"fees", t.fees}});
  return out;
}

Json summary_json(const std::string& drname, const Summary& s) {
  Json j = Json::object();
  j["drname"] = drname;
  j["bookings"] = s.total.bookings;
  j["fees"] = s.total.fees;
  j["by_type"] = tallies(s.by_type, "btype");
  j["by_mode"] = tallies(s.by_mode, "pay_mode");
  return j;
}

}  // namespace

// Makes one pass over the rows: date, doctor and hours filter a row, then it is counted in six
// tallies, three for everyone and three for its doctor. A fee of 300 of type A paid in cash adds
// 300 to both totals, both A tallies and both cash tallies.
Json close_day(const Json& rows, const Json& query) {
  if (!rows.is_array()) throw Error("the day's bookings must be an array");
  if (!query.is_object()) throw Error("the day close's query must be an object, not " + query.dump());
  const Json date = query.value("date", Json(nullptr));
  if (!date.is_string()) throw Error("date must be a booking date as YYYY-MM-DD, not " + date.dump());
  // One bound is enough to make a shift; the other then takes its default. A null bound counts as
  // absent.
  const bool shift = (query.contains("from") && !query["from"].is_null()) ||
                     (query.contains("to") && !query["to"].is_null());
  const std::string from = clock_time(query, "from", "00:00:00");
  const std::string to = clock_time(query, "to", "24:00:00");
  // Only a missing key means "all": a null doctor is not text and is refused, unlike a null from
  // or to.
  const Json doctor = query.value("doctor", Json("all"));
  if (!doctor.is_string()) throw Error("doctor must be a doctor's name or \"all\", not " + doctor.dump());
  const bool all = doctor == "all";

  std::map<std::string, Summary> doctors;
  Summary everyone;
  Tally untimed;
  Json not_counted = Json::array();
  for (const Json& row : rows) {
    // Rows that are not objects or belong to another date are passed over without an error.
    if (!row.is_object() || row.value("date", Json(nullptr)) != date) continue;
    const std::string drname = group_name(row.value("drname", Json(nullptr)));
    // Compares the row's own value, not the group name, so the stored name must equal the query's
    // exactly.
    if (!all && row.value("drname", Json(nullptr)) != doctor) continue;
    const Json time = row.value("time", Json(nullptr));
    const Json fee_value = row.value("fee", Json(nullptr));
    std::optional<long long> fee = whole_number(fee_value);
    const bool timed = time.is_string();
    // The start is included and the end is not, so with shifts 09:00 to 13:00 and 13:00 to 18:00 a
    // booking at 13:00:00 falls only in the second.
    if (timed && (time.get_ref<const std::string&>() < from || time.get_ref<const std::string&>() >= to)) continue;
    // A fee that cannot be read, or that would carry a total beyond the
    // numbers a close holds, is counted as a booking and listed, not added.
    auto add = [&](Tally& t) {
      ++t.bookings;
      if (fee && !add_within_range(t.fees, *fee)) fee.reset();
    };
    // Untimed bookings are tallied apart in either case. In a shift the row ends here, before
    // doctors[drname] can create an entry, so a doctor with only untimed bookings gets no summary.
    // Its unreadable fee has to be listed here because the continue skips the listing at the end
    // of the loop; without a shift the row goes on and is listed there, once.
    if (!timed) {
      ++untimed.bookings;
      if (fee) add_within_range(untimed.fees, *fee);
      if (shift) {
        if (!fee) not_counted.push_back(Json{{"phid", row.value("phid", Json(nullptr))}, {"drname", drname},
                                             {"fee", fee_value}});
        continue;
      }
    }
    Summary& s = doctors[drname];
    const std::string btype = group_name(row.value("btype", Json(nullptr)));
    const std::string mode = group_name(row.value("pay_mode", Json(nullptr)));
    // Checked in the widest total first: every other total is a part of it.
    add(everyone.total);
    // Taken after add(), which clears fee when the widest total refuses it. Copied earlier, a
    // refused fee would still enter the five smaller tallies and be missing from not_counted.
    const std::optional<long long> read = fee;
    for (Tally* t : {&everyone.by_type[btype], &everyone.by_mode[mode], &s.total, &s.by_type[btype], &s.by_mode[mode]}) {
      ++t->bookings;
      if (read) t->fees += *read;
    }
    if (!read)
      not_counted.push_back(Json{{"phid", row.value("phid", Json(nullptr))}, {"drname", drname}, {"fee", fee_value}});
  }
  Json out = Json::object();
  out["date"] = date;
  out["from"] = shift ? Json(from) : Json(nullptr);
  out["to"] = shift ? Json(to) : Json(nullptr);
  out["doctor"] = doctor;
  out["doctors"] = Json::array();
  for (const auto& [name, s] : doctors) out["doctors"].push_back(summary_json(name, s));
  // Present even when no row matched, with zero counts and empty lists, so the PDF can rely on it.
  out["all"] = summary_json(all ? "all" : doctor.get<std::string>(), everyone);
  out["time_not_recorded"] = Json{{"bookings", untimed.bookings}, {"fees", untimed.fees}};
  out["not_counted"] = std::move(not_counted);
  return out;
}

namespace {

// A summary's table, headed by the doctor's name (or "All doctors").
pdf::Table tally_table(const Json& summary, const std::string& who) {
  // Types and payment modes share the first column, hence the prefixes. They are two splits of the
  // same bookings: the Type rows alone add up to the Total's bookings, and so do the Paid rows.
  std::vector<std::vector<pdf::Cell>> rows;
  rows.push_back({who, "Bookings", "Fees"});
  for (const Json& t : summary["by_type"])
    rows.push_back({"Type: " + t["btype"].get<std::string>(), std::to_string(t["bookings"].get<long long>()),
                    std::to_string(t["fees"].get<long long>())});
  for (const Json& t : summary["by_mode"])
    rows.push_back({"Paid: " + t["pay_mode"].get<std::string>(), std::to_string(t["bookings"].get<long long>()),
                    std::to_string(t["fees"].get<long long>())});
  rows.push_back({"Total", std::to_string(summary["bookings"].get<long long>()),
                  std::to_string(summary["fees"].get<long long>())});
  // The order of the commands matters, since the later one wins: the first column is centred with
  // the rest, then set left below the heading. The heading and Total rows are there even for an
  // empty summary, so the corner at row 1 lies inside the table.
  return pdf::Table(std::move(rows), {0.5 * kUsableWidth, 0.2 * kUsableWidth, 0.2 * kUsableWidth},
                    {
                        style::Background{{0, 0}, {-1, 0}, Color::named("grey")},
                        style::TextColor{{0, 0}, {-1, 0}, Color::named("white")},
                        style::Grid{{0, 0}, {-1, -1}, 0.5, Color::named("black")},
                        style::Align{{0, 0}, {-1, -1}, pdf::Align::center},
                        style::Align{{0, 1}, {0, -1}, pdf::Align::left},
                        style::VAlign{{0, 0}, {-1, -1}, pdf::VAlign::middle},
                        style::WordWrapCjk{{0, 0}, {-1, -1}},
                        style::Font{{0, -1}, {-1, -1}, "Helvetica-Bold"},
                        style::Background{{0, -1}, {-1, -1}, Color::named("lightgrey")},
                    });
}

// "0930": a span's end as the file name gives it.
std::string hhmm(const Json& t) {
  // Cuts by position and drops the seconds: "13:30:45" gives "1330".
  const std::string s = t.get<std::string>();
  return s.substr(0, 2) + s.substr(3, 2);
}

}  // namespace

std::string write_day_close_pdf(const HospitalConfig& config, const Clock& clock, const std::string& documents_dir,
                                const Json& close) {
  const std::string date = close.at("date").get<std::string>();
  LocalTime day;
  // close_day only requires the date to be text, so its form is checked here, before the day is
  // used to place and name the file.
  if (date.size() != 10 || std::sscanf(date.c_str(), "%4d-%2d-%2d", &day.year, &day.month, &day.day) != 3 ||
      day.month < 1 || day.month > 12 || day.day < 1 || day.day > 31)
    throw Error("the day close's date is not a date as YYYY-MM-DD: " + date);
  const std::string doctor = close.at("doctor").get<std::string>();
  const std::string date_text = format_time(day, "%d %b %Y");
  const bool shift = !close.at("from").is_null();
  std::string span = shift ? hhmm(close["from"]) + "-" + hhmm(close["to"]) : "";
  // A shift given only as from 00:00 runs to the default 24:00 and is named like a whole day. The
  // page still shows its hours, as that line depends on shift and not on span.
  if (span == "0000-2400") span.clear();
  const fs::path file =
      report_page::doctor_file(documents_dir, day, doctor, (span.empty() ? "" : span + "_") + "day_close.pdf");
  // The tables stop above the footer's rule, as the report's do.
  const pdf::PageSetup setup = report_page::a4_setup("Day Close");
  pdf::ParagraphStyle title_style;
  title_style.alignment = pdf::Align::center;
  title_style.font_size = 10;
  pdf::ParagraphStyle body;
  pdf::ParagraphStyle heading;
  heading.font_size = 11;

  std::vector<pdf::Flowable> story;
  const auto hospital = report_page::HospitalLines::of(config);
  story.emplace_back(pdf::Spacer{hospital.body_offset()});
  story.emplace_back(pdf::Paragraph("Day Close", title_style));
  // The paragraph reads markup such as <b>, so the doctor's name is escaped to keep a "&" or "<"
  // in it as plain text.
  std::string line = "<b>Doctor:</b> " + pdf::escape_markup(doctor) + "    <b>Date:</b> " + pdf::escape_markup(date_text);
  if (shift) line += "    <b>Hours:</b> " + close["from"].get<std::string>().substr(0, 5) + " to " +
                     close["to"].get<std::string>().substr(0, 5);
  story.emplace_back(pdf::Paragraph(line, body));
  story.emplace_back(pdf::Spacer{10});
  for (const Json& s : close.at("doctors")) {
    story.emplace_back(tally_table(s, s["drname"].get<std::string>()));
    story.emplace_back(pdf::Spacer{10});
  }
  story.emplace_back(tally_table(close.at("all"), "All doctors"));
  story.emplace_back(pdf::Spacer{10});
  // Printed even when the count is 0. Without hours these bookings are already in the tables
  // above; with hours they are in none of them, which the added words tell the reader.
  const Json& untimed = close.at("time_not_recorded");
  story.emplace_back(pdf::Paragraph("Time not recorded: " + std::to_string(untimed["bookings"].get<long long>()) +
                                        " bookings, fees " + std::to_string(untimed["fees"].get<long long>()) +
                                        (shift ? " (not inside the hours)" : ""),
                                    body));
  if (!close.at("not_counted").empty()) {
    std::vector<std::vector<pdf::Cell>> rows{{"PHID", "Doctor", "Fee"}};
    for (const Json& n : close["not_counted"])
      rows.push_back({value_text(n["phid"]), value_text(n["drname"]), value_text(n["fee"])});
    story.emplace_back(pdf::Spacer{10});
    story.emplace_back(pdf::Paragraph("<b>Not counted</b> (fees that are not whole numbers)", heading));
    story.emplace_back(pdf::Table(std::move(rows), {0.2 * kUsableWidth, 0.5 * kUsableWidth, 0.2 * kUsableWidth},
                                  {style::Grid{{0, 0}, {-1, -1}, 0.5, Color::named("black")},
                                   style::WordWrapCjk{{0, 0}, {-1, -1}}}));
  }
  auto footer = [&](pdf::Canvas& c) {
    report_page::draw_footer(c, "Day close: " + doctor, format_time(clock.now(), "%d %b %Y %H:%M"));
  };
  // The whole document is built in memory first, so a failure during the build ends the call
  // before anything is written to the PDF's path.
  std::string bytes;
  try {
    bytes = pdf::build_pdf(
        setup, story,
        [&](pdf::Canvas& c) {
          hospital.draw(c);
          footer(c);
        },
        footer);
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw Error(std::string("the day close cannot be written: ") + e.what());
  }
  write_file_atomically(path_utf8(file), bytes);
  return path_utf8(file);
}

}  // namespace velmora
