#include "printouts/pad/pad.h"

#include <cmath>
#include <exception>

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

std::string label_of(const std::string& key) {
  if (key == kDateKey) return kDateLabel;
  auto it = LABELS.find(key);
  return it != LABELS.end() ? it->second : key;
}

std::string line_value(const std::string& key, const Json& data, const Json& phidcode, const std::string& now) {
  if (key == kDateKey) return now;
  if (key == "phid") {
    if (!phidcode.is_string()) throw Error("the configured phidcode must be text, not " + phidcode.dump());
    std::string number = zero_filled_phid(member_text(data, "phid"));
    const auto& prefix = phidcode.get_ref<const std::string&>();
    return prefix == kPrintedPhidcode ? number : prefix + number;
  }
  if (key == "p_age") return member_text(data, "p_age") + " / " + member_text(data, "gender");
  return member_text(data, key.c_str());
}

// The x and y of one position, in millimetres.
std::pair<double, double> position_of(const std::string& key, const Json& position) {
  if (!position.is_array() || position.size() != 2 || !position[0].is_number() || !position[1].is_number())
    throw Error("the position of \"" + key + "\" must be two numbers (x and y in millimetres), not " + position.dump());
  return {position[0].get<double>(), position[1].get<double>()};
}

int font_height_of(const Json& font_size) {
  double height = font_size.is_number() ? std::trunc(font_size.get<double>()) : 0;
  if (!(height >= 1 && height <= kLargestFontHeight))
    throw Error("the layout's font_size must be a number of printer pixels from 1 to " +
                std::to_string(kLargestFontHeight) + ", not " + font_size.dump());
  return static_cast<int>(height);
}

}  // namespace

void direct_print(const PadSettings& settings, pad::PrintSystem& printers, const Clock& clock, const Json& data) {
  try {
    // Settings that no line could be printed with stop the call before the
    // printer is reached.
    if (!settings.positions.is_object())
      throw Error("the layout's positions must be an object, not " + settings.positions.dump());
    int font_height = font_height_of(settings.font_size);

    pad::print_page(printers, font_height, [&](pad::Page& page) {
      const std::string now = format_time(clock.now(), kDateFormat);
      for (const auto& [key, position] : settings.positions.items()) {
        auto [x, y] = position_of(key, position);
        if (!data.is_object()) throw Error(std::string("the patient info must be an object, not ") + data.type_name());
        page.text_at_mm(x, y, label_of(key) + " : " + line_value(key, data, settings.phidcode, now));
      }
    });
  } catch (const std::exception& e) {
    throw Error(std::string("padprint: ") + e.what());
  }
}

void direct_print(const HospitalConfig& config, pad::PrintSystem& printers, const Clock& clock, const Json& data) {
  PadSettings settings;
  try {
    settings = read_pad_settings(config);
  } catch (const std::exception& e) {
    throw Error(std::string("padprint: ") + e.what());
  }
  direct_print(settings, printers, clock, data);
}

}  // namespace velmora
