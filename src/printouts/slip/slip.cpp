#include "printouts/slip/slip.h"

#include <map>
#include <stdexcept>
#include <string_view>

#include "common/errors.h"
#include "common/text.h"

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

  const std::map<std::string, std::string, std::less<>> values = {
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
  return fill_template(resources::slip_html(), values);
}

}  // namespace velmora
