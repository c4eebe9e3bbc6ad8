#include "app/api.h"

#include <functional>

#include "common/errors.h"
#include "printouts/pad/pad.h"
#include "printouts/report/report.h"
#include "printouts/slip/slip.h"
#include "printouts/workbook/workbook.h"
#include "store/operations.h"

namespace velmora {
namespace {

struct Method {
  const char* name;
  std::size_t arity;
  std::function<Json(const ApiContext&, const Json&)> run;
};

// The bridge's methods, in their declared order.
const std::vector<Method>& methods() {
  static const std::vector<Method> table = {
      {"login", 1,
       [](const ApiContext& c, const Json& a) {
         return Json(login(c.login, a[0].is_string() ? a[0].get<std::string>() : a[0].dump()));
       }},
      {"close_window", 0,
       [](const ApiContext& c, const Json&) {
         c.shell->destroy_main_window();
         return Json(nullptr);
       }},
      {"generate_phid", 0, [](const ApiContext& c, const Json&) { return generate_phid(*c.store); }},
      {"get_phid_info", 1, [](const ApiContext& c, const Json& a) { return get_phid_info(*c.store, a[0]); }},
      {"save_booking", 10,
       [](const ApiContext& c, const Json& a) {
         return save_booking(*c.store, *c.clock, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
       }},
      {"savedumybooking", 4,
       [](const ApiContext& c, const Json& a) { return savedumybooking(*c.store, a[0], a[1], a[2], a[3]); }},
      {"mobile_history", 1, [](const ApiContext& c, const Json& a) { return mobile_history(*c.store, a[0]); }},
      {"generate_pdf", 2,
       [](const ApiContext& c, const Json& a) {
         return Json(generate_pdf(*c.config, *c.clock, c.documents_dir, a[0], a[1]));
       }},
      {"open_slip", 2,
       [](const ApiContext& c, const Json& a) {
         open_slip(*c.config, *c.shell, *c.clock, a[0], a[1]);
         return Json(nullptr);
       }},
      {"get_history", 3,
       [](const ApiContext& c, const Json& a) { return get_history(*c.store, a[0], a[1], a[2]); }},
      {"download_excel", 2,
       [](const ApiContext& c, const Json& a) {
         return save_history_to_excel(*c.clock, c.documents_dir, a[0], a[1]);
       }},
      {"padprint", 1,
       [](const ApiContext& c, const Json& a) {
         if (!c.printers) throw ApiError("pad printing is not available");
         direct_print(*c.config, *c.printers, *c.clock, a[0]);
         return Json(nullptr);
       }},
      {"update_patient_details", 1,
       [](const ApiContext& c, const Json& a) { return update_patient_details(*c.store, *c.clock, a[0]); }},
      {"update_hospital_config", 1,
       [](const ApiContext& c, const Json& a) { return Json(update_hospital_config(*c.config, a[0])); }},
  };
  return table;
}

}  // namespace

Api::Api(ApiContext context) : ctx_(std::move(context)) {}

const std::vector<std::string>& Api::method_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& m : methods()) n.emplace_back(m.name);
    return n;
  }();
  return names;
}

Json Api::call(const std::string& method, const Json& args) const {
  for (const auto& m : methods()) {
    if (method != m.name) continue;
    if (!args.is_array()) throw ApiError(method + ": arguments must be an array");
    if (args.size() < m.arity)
      throw ApiError(method + "() takes " + std::to_string(m.arity) + " argument" + (m.arity == 1 ? "" : "s") +
                     ", " + std::to_string(args.size()) + " given");
    return m.run(ctx_, args);
  }
  throw ApiError("unknown method: " + method);
}

}  // namespace velmora
