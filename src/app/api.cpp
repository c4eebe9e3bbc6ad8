#include "app/api.h"

#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <new>
#include <optional>

#include "app/booking_slip.h"
#include "app/ledger_methods.h"
#include "common/errors.h"
#include "common/json_bounds.h"
#include "common/text.h"
#include "common/utf8.h"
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
  // A value that is not text goes as its JSON text; text in it that is not
  // UTF-8 is carried with U+FFFD rather than failing the sign-in.
  const LoginOutcome outcome =
      login(c.login, username.is_string() ? username.get<std::string>()
                                          : username.dump(-1, ' ', false, Json::error_handler_t::replace));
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

// A value as a rejection shows it: its JSON text, shortened.
std::string shown(const Json& v) {
  std::string s = v.dump(-1, ' ', false, Json::error_handler_t::replace);
  return utf8_length(s) > 40 ? utf8_prefix(s, 40) + "..." : s;
}

// A PHID must be a whole number: an integer, a fraction-free number, or
// text of digits (stored as the number), with a number after it for
// generate_phid to answer. Anything else would stand in the table for good:
// text and fractions as PHIDs that generate_phid passes over, the largest
// numbers as a maximum with no successor. Null and true/false are left to
// the table's rules and the binding.
void check_phid(const char* method, const Json& phid) {
  std::optional<long long> n;
  if (phid.is_number_integer()) {
    n = whole_number(phid);
    if (!n) throw Error(std::string(method) + ": the PHID is too large: " + shown(phid));
  } else if (phid.is_number_float()) {
    const double d = phid.get<double>();
    if (std::isfinite(d) && d == std::trunc(d)) {
      if (std::fabs(d) >= 9.0e18) throw Error(std::string(method) + ": the PHID is too large: " + shown(phid));
      n = static_cast<long long>(d);
    }
  } else if (phid.is_string()) {
    const std::string& text = phid.get_ref<const std::string&>();
    const std::size_t digits = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
    if (text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos) {
      n = whole_number(phid);
      if (!n) throw Error(std::string(method) + ": the PHID is too large: " + shown(phid));
    }
  } else {
    return;
  }
  if (!n) throw Error(std::string(method) + ": the PHID is not a whole number: " + shown(phid));
  if (*n == std::numeric_limits<long long>::max())
    throw Error(std::string(method) + ": the PHID is too large: " + shown(phid));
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
         check_phid("save_booking", a[0]);
         save_booking(*c.store, *c.clock, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
         return Json(true);
       }},
      {"savedumybooking", 4,
       [](const ApiContext& c, const Json& a) {
         check_phid("savedumybooking", a[0]);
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
      // The desk's ledger beside the bookings (app/ledger_methods.h).
      {"book_visit", 1,
       [](const ApiContext& c, const Json& a) {
         if (a[0].is_object() && a[0].contains("phid")) check_phid("book_visit", a[0]["phid"]);
         return book_visit(c, a[0]);
       }},
      {"get_day_bookings", 1, [](const ApiContext& c, const Json& a) { return c.store->day_bookings(a[0]); }},
      {"get_doctors", 0, [](const ApiContext& c, const Json&) { return c.store->doctors(); }},
      {"save_doctor", 1, [](const ApiContext& c, const Json& a) { return c.store->save_doctor(a[0]); }},
      {"correct_booking", 1, [](const ApiContext& c, const Json& a) { return correct_booking(c, a[0]); }},
      {"day_close", 1, [](const ApiContext& c, const Json& a) { return day_close(c, a[0]); }},
      {"save_day_close", 2, [](const ApiContext& c, const Json& a) { return save_day_close(c, a[0], a[1]); }},
      {"open_document", 1, [](const ApiContext& c, const Json& a) { return open_document(c, a[0]); }},
  };
  return table;
}

// The failure in flight (inside a catch block) as an operator reads it.
// The library's own failures carry their text already (a full disk names
// the file and says "No space left on device"); the JSON library's are
// tagged for programmers and get their tag removed.
std::string readable_failure(const std::string& method) {
  try {
    throw;
  } catch (const Json::exception& e) {
    std::string what = e.what();
    if (what.starts_with("[json.exception.")) {
      const std::size_t tag_end = what.find("] ");
      if (tag_end != std::string::npos) what.erase(0, tag_end + 2);
    }
    return method + ": a value of the call cannot be handled (" + what + ")";
  } catch (const std::bad_alloc&) {
    return method + ": the program ran out of memory";
  } catch (const std::exception& e) {
    return *e.what() ? e.what() : method + " failed";
  } catch (...) {
    return method + " failed";
  }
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
    // The bridge refuses such arguments before they are built; a caller
    // that builds them itself meets the same limit, since copying or
    // writing them could exhaust the stack.
    if (json_depth(args) > kMaxJsonDepth + 1)
      throw Error(method + ": the call's arguments nest deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    try {
      return m.run(ctx_, args);
    } catch (const Error&) {
      throw;
    } catch (...) {
      throw Error(readable_failure(method));
    }
  }
  throw Error("unknown method: " + method);
}

}  // namespace velmora
