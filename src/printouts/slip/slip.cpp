#include "printouts/slip/slip.h"

#include <hb.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string_view>

#include "common/errors.h"
#include "common/text.h"
#include "common/utf8.h"

namespace velmora::resources {
std::string_view slip_html();
}

namespace velmora {
namespace {

// Fills the named placeholders "{{name}}" of `tmpl`, each with the
// HTML-escaped text given for it. One pass over the template: an inserted
// value is never read again, so a value that looks like a placeholder stays
// as it is. A placeholder without a value is a fault of the template.
std::string fill_template(std::string_view tmpl, const std::map<std::string, std::string, std::less<>>& values) {
  std::string out;
  out.reserve(tmpl.size() + 1024);
  std::size_t pos = 0;
  while (true) {
    std::size_t open = tmpl.find("{{", pos);
    if (open == std::string_view::npos) break;
    std::size_t close = tmpl.find("}}", open + 2);
    if (close == std::string_view::npos) throw std::logic_error("slip template: unterminated placeholder");
    std::string_view name = tmpl.substr(open + 2, close - open - 2);
    auto it = values.find(name);
    if (it == values.end()) throw std::logic_error("slip template: no value for {{" + std::string(name) + "}}");
    out.append(tmpl.substr(pos, open - pos));
    out += html_escape(it->second);
    pos = close + 2;
  }
  out.append(tmpl.substr(pos));
  return out;
}

// How much room the slip's lines need for the letters of `text`: 0 where
// the slip's own line heights hold them (Latin, Devanagari, Arabic, ...), 1
// for scripts whose vowel signs reach further above and below (Bengali,
// Tamil: 5.2 mm body lines, 6.4 mm patient lines), 2 for those whose
// subscript consonants reach furthest below (Telugu, Kannada: 6 mm and
// 7.2 mm). Measured in the web engine with the Noto Sans faces the slip is
// drawn in: the least line height at which the hospital name's lowest marks
// clear the address line under it, and a wrapped name's lines clear each
// other, with room to spare on the printed page.
int line_room(std::string_view text) {
  static hb_unicode_funcs_t* const ufuncs = hb_unicode_funcs_get_default();
  int room = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = utf8_decode_fast(text, at);
    at += step.length;
    switch (hb_unicode_script(ufuncs, step.code_point)) {
      case HB_SCRIPT_BENGALI:
      case HB_SCRIPT_TAMIL: room = std::max(room, 1); break;
      case HB_SCRIPT_TELUGU:
      case HB_SCRIPT_KANNADA: return 2;
      default: break;
    }
  }
  return room;
}

}  // namespace

std::string build_slip_document(const SlipSettings& settings, const Json& pinfo, const Json& drinfo,
                                const std::string& img_base64, const LocalTime& now, const std::string& web_address) {
  auto not_a = [](const char* what, const Json& value) {
    return Error(std::string("open_slip: ") + what + ", not " + value.type_name());
  };
  if (!pinfo.is_object()) throw not_a("the patient info must be an object", pinfo);
  if (!drinfo.is_object()) throw not_a("the doctor info must be an object", drinfo);
  if (!settings.phidcode.is_string()) throw not_a("the configured phidcode must be text", settings.phidcode);

  const bool print_dialog = settings.print_dialog.is_boolean() && settings.print_dialog.get<bool>();
  const std::string phid = settings.phidcode.get<std::string>() + zero_filled_phid(member_text(pinfo, "phid"));

  std::map<std::string, std::string, std::less<>> values = {
      {"hospital_name", value_text(settings.hospital_name)},
      {"address", value_text(settings.address)},
      {"mobile", value_text(settings.mobile)},
      {"phid", phid},
      {"p_type", member_text(pinfo, "p_type")},
      {"date_time", format_time(now, "%d/%m/%Y, %I:%M %p")},
      {"bid", member_text(pinfo, "bid")},
      {"drname", member_text(pinfo, "drname")},
      {"degree", member_text(drinfo, "degree")},
      {"specialization", member_text(drinfo, "specialization")},
      {"p_name", member_text(pinfo, "p_name")},
      {"p_age", member_text(pinfo, "p_age")},
      {"gender", member_text(pinfo, "gender")},
      {"p_mob_nu", member_text(pinfo, "p_mob_nu")},
      {"conslt_fee", member_text(pinfo, "conslt_fee")},
      // Base64 holds no character that escaping changes; it goes through the
      // same path as every other value all the same.
      {"img_base64", img_base64},
      {"web_address", web_address},
      {"print_flag", print_dialog ? "true" : "false"},
  };
  int room = 0;
  for (const auto& [name, value] : values)
    if (name != "img_base64") room = std::max(room, line_room(value));
  values["line_room"] = room == 0 ? "" : room == 1 ? " roomy-lines" : " roomier-lines";
  return fill_template(resources::slip_html(), values);
}

}  // namespace velmora
