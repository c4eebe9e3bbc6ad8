#include "printouts/pad/pad.h"

#include <cmath>
#include <exception>
#include <tuple>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "printouts/pad/print_device.h"

namespace velmora {

const std::map<std::string, std::string> LABELS = {
    {"p_name", "Patient Name"}, {"p_age", "Age"},          {"p_address", "Address"},
    {"phid", "PHID"},           {"p_mob_nu", "Mobile No"}, {"fathername", "Father Name"},
    {"drname", "Docter Name"},
};

namespace {

constexpr const char* kDateKey = "date";
constexpr const char* kDateLabel = "Date";
constexpr const char* kDateFormat = "%d-%m-%Y %I:%M %p";
// The prefix that pad printing leaves out: the pads carry it pre-printed.
constexpr const char* kPrintedPhidcode = "PHID: ";
constexpr int kLargestFontHeight = 100000;

// The date key is answered before the map is asked, so an entry for it in LABELS would have no
// effect.
std::string label_of(const std::string& key) {
  if (key == kDateKey) return kDateLabel;
  auto it = LABELS.find(key);
  return it != LABELS.end() ? it->second : key;
}

// Gives the text after the colon for one key. `now` arrives already formatted, and for the date
// key `data` is not read, so a member of that name in the patient info is ignored.
std::string line_value(const std::string& key, const Json& data, const Json& phidcode, const std::string& now) {
  if (key == kDateKey) return now;
  if (key == "phid") {
    // Tested only when the layout has a phid line; a layout without one prints whatever type the
    // configured phidcode has.
    if (!phidcode.is_string()) throw Error("the configured phidcode must be text, not " + phidcode.dump());
    std::string number = zero_filled_phid(member_text(data, "phid"));
    const auto& prefix = phidcode.get_ref<const std::string&>();
    // The comparison is exact, trailing space included. With "PHID: " the number stands alone;
    // with a prefix such as "AB-" the line holds "AB-" followed by the number.
    return prefix == kPrintedPhidcode ? number : prefix + number;
  }
  // Two members share this line: age "34" and gender "F" give "34 / F".
  if (key == "p_age") return member_text(data, "p_age") + " / " + member_text(data, "gender");
  return member_text(data, key.c_str());
}

// The x and y of one position, in millimetres.
std::pair<double, double> position_of(const std::string& key, const Json& position) {
  // The array and size tests come first because the indexing after them relies on two elements
  // being there. Size of the numbers is not judged here: mm_to_pixels throws for a coordinate that
  // does not fit.
  if (!position.is_array() || position.size() != 2 || !position[0].is_number() || !position[1].is_number())
    throw Error("the position of \"" + key + "\" must be two numbers (x and y in millimetres), not " + position.dump());
  return {position[0].get<double>(), position[1].get<double>()};
}

// The layout's offset, in millimetres: two finite numbers.
std::pair<double, double> offset_of(const Json& offset) {
  if (offset.is_array() && offset.size() == 2 && offset[0].is_number() && offset[1].is_number()) {
    const double x = offset[0].get<double>(), y = offset[1].get<double>();
    if (std::isfinite(x) && std::isfinite(y)) return {x, y};
  }
  throw Error("the layout's offset must be two numbers (x and y in millimetres), not " + offset.dump());
}

// The font height in printer pixels, with GDI's meanings on every device: a
// positive height is the characters' cell, a negative one their em (the
// characters' height), 0 the device's default.
int font_height_of(const Json& font_size) {
  const double height = font_size.is_number() ? std::trunc(font_size.get<double>()) : NAN;
  if (!(std::isfinite(height) && std::fabs(height) <= kLargestFontHeight))
    throw Error("the layout's font_size must be a number of printer pixels from -" +
                std::to_string(kLargestFontHeight) + " to " + std::to_string(kLargestFontHeight) + ", not " +
                font_size.dump());
  return static_cast<int>(height);
}

// What a page of the layout needs, checked before the printer is reached:
// settings that no line could be printed with stop the call there.
struct Checked {
  int font_height;
  double offset_x, offset_y;
};

// Positions are tested here only for being an object. Their coordinates are read later, by
// direct_print while it draws and by print_calibration before it prints.
Checked check(const PadSettings& settings) {
  if (!settings.positions.is_object())
    throw Error("the layout's positions must be an object, not " + settings.positions.dump());
  Checked c;
  c.font_height = font_height_of(settings.font_size);
  std::tie(c.offset_x, c.offset_y) = offset_of(settings.offset);
  return c;
}

// Runs `print` with the settings of `config`; failures read "<method>: why".
template <typename Print>
void with_settings(const char* method, const HospitalConfig& config, const Print& print) {
  PadSettings settings;
  try {
    settings = read_pad_settings(config);
  } catch (const std::exception& e) {
    throw Error(std::string(method) + ": " + e.what());
  }
  // Called outside the try: the functions passed in name the method in their own failures, and
  // catching those here would give "padprint: padprint: ...".
  print(settings);
}

void draw_rulers(pad::Page& page) {
  using namespace calibration;
  // The test for 10 must precede the one for 5, since multiples of 10 pass both: 20 gets 5 mm, 15
  // gets 3.5 mm and 17 gets 2 mm.
  auto tick_length = [](int mm) { return mm % 10 == 0 ? kTenTick : mm % 5 == 0 ? kFiveTick : kTick; };
  page.line_mm(0, 0, kRulerAcross, 0);
  for (int mm = 0; mm <= kRulerAcross; ++mm) {
    page.line_mm(mm, 0, mm, tick_length(mm));
    // Zero has no number, as both rulers start in that corner. The number 30 has its cell's corner
    // at (30.5, 5.5) here and at (5.5, 30.5) on the left ruler.
    if (mm % 10 == 0 && mm > 0) page.text_at_mm(mm + kNumberGap, kTenTick + kNumberGap, std::to_string(mm));
  }
  page.line_mm(0, 0, 0, kRulerDown);
  for (int mm = 0; mm <= kRulerDown; ++mm) {
    page.line_mm(0, mm, tick_length(mm), mm);
    if (mm % 10 == 0 && mm > 0) page.text_at_mm(kTenTick + kNumberGap, mm + kNumberGap, std::to_string(mm));
  }
}

}  // namespace

void check_pad_layout(const Json& layout) {
  if (!layout.is_object()) throw Error(std::string("the pad layout must be an object, not ") + layout.type_name());
  const PadSettings settings = pad_settings_of_layout(layout);
  check(settings);
  for (const auto& [key, position] : settings.positions.items()) position_of(key, position);
}

void direct_print(const PadSettings& settings, pad::PrintSystem& printers, const Clock& clock, const Json& data) {
  try {
    const Checked checked = check(settings);
    pad::print_page(printers, checked.font_height, [&](pad::Page& page) {
      const std::string now = format_time(clock.now(), kDateFormat);
      for (const auto& [key, position] : settings.positions.items()) {
        auto [x, y] = position_of(key, position);
        // Tested per line, so with no positions the data is never looked at and the page stays
        // empty.
        if (!data.is_object()) throw Error(std::string("the patient info must be an object, not ") + data.type_name());
        // A position of (20, 35) with an offset of (-2, 1.5) lands at (18, 36.5) mm, which at 600
        // dots per inch is pixel (425, 862).
        page.text_at_mm(x + checked.offset_x, y + checked.offset_y,
                        label_of(key) + " : " + line_value(key, data, settings.phidcode, now));
      }
    });
  } catch (const std::exception& e) {
    throw Error(std::string("padprint: ") + e.what());
  }
}

void direct_print(const HospitalConfig& config, pad::PrintSystem& printers, const Clock& clock, const Json& data) {
  with_settings("padprint", config,
                [&](const PadSettings& settings) { direct_print(settings, printers, clock, data); });
}

void print_calibration(const PadSettings& settings, pad::PrintSystem& printers) {
  try {
    const Checked checked = check(settings);
    // Every position is read before the printer is reached: a calibration
    // page is made to find faults in the layout, so it names them at once.
    std::vector<std::pair<std::string, std::pair<double, double>>> anchors;
    for (const auto& [key, position] : settings.positions.items()) {
      auto [x, y] = position_of(key, position);
      // The offset is added here, so the drawing below uses finished coordinates, the same sums as
      // direct_print makes.
      anchors.push_back({key, {x + checked.offset_x, y + checked.offset_y}});
    }
    pad::print_page(
        printers, checked.font_height,
        [&](pad::Page& page) {
          draw_rulers(page);
          const double arm = calibration::kCrossArm;
          for (const auto& [key, at] : anchors) {
            const auto [x, y] = at;
            // The cross after the label: GDI fills a text's cell with the
            // background colour, which would hide what lies under it.
            page.text_at_mm(x, y, label_of(key));
            // With the anchor at (20, 35) the arms run from 18 to 22 across and from 33 to 37
            // down.
            page.line_mm(x - arm, y, x + arm, y);
            page.line_mm(x, y - arm, x, y + arm);
          }
        },
        pad::kCalibrationDocumentName);
  } catch (const std::exception& e) {
    throw Error(std::string("padprint_calibration: ") + e.what());
  }
}

void print_calibration(const HospitalConfig& config, pad::PrintSystem& printers) {
  with_settings("padprint_calibration", config,
                [&](const PadSettings& settings) { print_calibration(settings, printers); });
}

}  // namespace velmora
