#include "app/api.h"

#include <exception>
#include <functional>

#include "app/booking_slip.h"
#include "common/errors.h"
#include "printouts/pad/pad.h"
#include "printouts/report/report.h"
#include "printouts/workbook/workbook.h"
#include "store/operations.h"

// The page's dialect lives here and nowhere else: the modules answer typed
// results and throw Error; each method below turns them into the exact
// answer the service's pages expect (texts, status objects, key orders).
namespace velmora {
namespace {

// The answer of login: the service's trimmed answer, or a failure word.
Json login_answer(const ApiContext& c, const Json& username) {
  const LoginOutcome outcome = login(c.login, username.is_string() ? username.get<std::string>() : username.dump());
  switch (outcome.kind) {
    case LoginOutcome::Kind::answered:
      // "no" and the empty answer name no hospital; any other answer is the
      // address the page opens next, whose origin the shell then trusts.
      if (!outcome.answer.empty() && outcome.answer != "no") {
        try {
          c.shell->trust_service_address(outcome.answer);
        } catch (...) {
          return Json("error");  // the desk pages could not work: sign-in failed
        }
      }
      return Json(outcome.answer);
    case LoginOutcome::Kind::timeout: return Json("timeout");
    case LoginOutcome::Kind::connection_error: return Json("connection_error");
    case LoginOutcome::Kind::error: break;
  }
  return Json("error");
}

// A status object: {"status": status, key: text}.
Json status(const char* status, const char* key, std::string text) {
  Json s = Json::object();
  s["status"] = status;
  s[key] = std::move(text);
  return s;
}

// The text of the failure in flight (inside a catch block), or `otherwise`
// for one that is not a std::exception.
std::string failure_text(const char* otherwise) {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return otherwise;
  }
}

struct Method {
  const char* name;
  std::size_t arity;
  std::function<Json(const ApiContext&, const Json&)> run;
};

// The bridge's methods, in their declared order.
const std::vector<Method>& methods() {
  static const std::vector<Method> table = {
      {"login", 1, [](const ApiContext& c, const Json& a) { return login_answer(c, a[0]); }},
      {"close_window", 0,
       [](const ApiContext& c, const Json&) {
         c.shell->destroy_main_window();
         return Json(nullptr);
       }},
      {"generate_phid", 0, [](const ApiContext& c, const Json&) { return Json(generate_phid(*c.store)); }},
      {"get_phid_info", 1, [](const ApiContext& c, const Json& a) { return get_phid_info(*c.store, a[0]); }},
      {"save_booking", 10,
       [](const ApiContext& c, const Json& a) {
         save_booking(*c.store, *c.clock, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
         return Json(true);
       }},
      {"savedumybooking", 4,
       [](const ApiContext& c, const Json& a) {
         savedumybooking(*c.store, a[0], a[1], a[2], a[3]);
         return Json(true);
       }},
      {"mobile_history", 1, [](const ApiContext& c, const Json& a) { return mobile_history(*c.store, a[0]); }},
      {"generate_pdf", 2,
       [](const ApiContext& c, const Json& a) {
         generate_pdf(*c.config, *c.clock, c.documents_dir, a[0], a[1]);
         return Json("PDF Generated Successfully");
       }},
      {"open_slip", 2,
       [](const ApiContext& c, const Json& a) {
         open_slip(*c.config, *c.shell, *c.clock, a[0], a[1]);
         return Json(nullptr);
       }},
      {"get_history", 3, [](const ApiContext& c, const Json& a) { return get_history(*c.store, a[0], a[1], a[2]); }},
      {"download_excel", 2,
       [](const ApiContext& c, const Json& a) {
         try {
           return status("success", "file", save_history_to_excel(*c.clock, c.documents_dir, a[0], a[1]));
         } catch (...) {
           return status("error", "message", failure_text("cannot make the workbook"));
         }
       }},
      {"padprint", 1,
       [](const ApiContext& c, const Json& a) {
         if (!c.printers) throw Error("pad printing is not available");
         direct_print(*c.config, *c.printers, *c.clock, a[0]);
         return Json(nullptr);
       }},
      {"update_patient_details", 1,
       [](const ApiContext& c, const Json& a) {
         try {
           update_patient_details(*c.store, *c.clock, a[0]);
           return status("success", "message", "Records updated in Local Database");
         } catch (...) {
           return status("error", "message", failure_text("the patient details could not be updated"));
         }
       }},
      {"update_hospital_config", 1,
       [](const ApiContext& c, const Json& a) {
         try {
           c.config->update_hospital(a[0]);
           return Json("Hospital details updated successfully");
         } catch (...) {
           return Json("Error: " + failure_text("unknown failure"));
         }
       }},
      // The pad's calibration page: the layout's labels at their positions
      // over millimetre rulers, to find where the printer puts them.
      {"padprint_calibration", 0,
       [](const ApiContext& c, const Json&) {
         if (!c.printers) throw Error("pad printing is not available");
         print_calibration(*c.config, *c.printers);
         return Json(nullptr);
       }},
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
    if (!args.is_array()) throw Error(method + ": arguments must be an array");
    if (args.size() < m.arity)
      throw Error(method + "() takes " + std::to_string(m.arity) + " argument" + (m.arity == 1 ? "" : "s") + ", " +
                  std::to_string(args.size()) + " given");
    return m.run(ctx_, args);
  }
  throw Error("unknown method: " + method);
}

}  // namespace velmora
