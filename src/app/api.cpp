#include "app/api.h"

#include <cmath>
#include <exception>
#include <functional>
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
#include "store/desk_ledger.h"
#include "store/page_values.h"

// The page's dialect lives here and nowhere else: the modules answer typed
// results and throw Error; each method below turns them into the exact
// answer the service's pages expect (texts, status objects, key orders).
namespace velmora {
namespace {

// The answer of login: the service's trimmed answer, or a failure word.
Json login_answer(const ApiContext& c, const Json& username) {
  // A value that is not text goes as its JSON text; text in it that is not
  // UTF-8 is carried with U+FFFD rather than failing the sign-in.
  const signin::LoginOutcome outcome =
      signin::login(c.login, username.is_string() ? username.get<std::string>()
                                          : username.dump(-1, ' ', false, Json::error_handler_t::replace));
  switch (outcome.kind) {
    case signin::LoginOutcome::Kind::answered:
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
    case signin::LoginOutcome::Kind::timeout: return Json("timeout");
    case signin::LoginOutcome::Kind::connection_error: return Json("connection_error");
    case signin::LoginOutcome::Kind::error: break;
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

// The answer of generate_phid, which a page must hold exactly.
Json next_phid(Register& r) {
  const std::int64_t next = r.generate_phid();
  if (next > kLargestExactNumber || next < -kLargestExactNumber)
    throw Error("generate_phid: the register holds a PHID as large as " + std::to_string(next - 1) +
                ": the next number, " + std::to_string(next) + ", is beyond " + std::to_string(kLargestExactNumber) +
                ", the largest a page holds exactly, so no new PHID can be handed out");
  return Json(next);
}

// The booking that save_booking's arguments give, in the page's order:
// phid, P_name, fathername, P_age, gender, P_mobile, P_address, conslt_fee,
// p_type, drname. The PHID and the fee are checked first.
Booking booking_of(const Json& a) {
  const Json phid = phid_to_store("save_booking", a[0]);
  check_fee("save_booking", a[7]);
  return Booking{phid, a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]};
}

// savedumybooking's arguments: phid, name, age, gen.
Placeholder placeholder_of(const Json& a) {
  return Placeholder{phid_to_store("savedumybooking", a[0]), a[1], a[2], a[3]};
}

// A streamed answer goes to the page in pieces of about this many bytes.
constexpr std::size_t kAnswerPiece = std::size_t{4} << 20;

struct Method {
  const char* name;
  std::size_t arity;
  std::function<Json(const ApiContext&, const Json&)> run;
  // The answer in place of a rejection, for the methods that never reject:
  // their failure form for the reason given. Empty: the call rejects.
  std::function<Json(const std::string& reason)> failure = nullptr;
  // The answer's JSON text (of an array) written straight into a sink, for
  // the page; empty: `run`'s value is dumped.
  std::function<void(const ApiContext&, const Json&, const JsonPieceSink&)> stream = nullptr;
};

Json login_failure(const std::string&) { return Json("error"); }
Json status_failure(const std::string& reason) { return status("error", "message", reason); }
Json config_failure(const std::string& reason) { return Json("Error: " + reason); }

// A section of the configuration replaced: `check` refuses what its reader
// could not use, then `update` stores it. Answers `done`, or "Error: " and
// the reason; never rejects.
template <class Check, class Update>
Json section_update(Check check, Update update, const char* done) {
  try {
    check();
    update();
    return Json(done);
  } catch (...) {
    return config_failure(failure_text("unknown failure"));
  }
}

// The bridge's methods, in their declared order.
const std::vector<Method>& methods() {
  static const std::vector<Method> table = {
      {"login", 1, [](const ApiContext& c, const Json& a) { return login_answer(c, a[0]); }, login_failure},
      {"close_window", 0,
       [](const ApiContext& c, const Json&) {
         c.shell->destroy_main_window();
         return Json(nullptr);
       }},
      {"generate_phid", 0, [](const ApiContext& c, const Json&) { return next_phid(*c.store); }},
      {"get_phid_info", 1, [](const ApiContext& c, const Json& a) { return c.store->get_phid_info(a[0]); }},
      {"save_booking", 10,
       [](const ApiContext& c, const Json& a) {
         c.store->save_booking(*c.clock, booking_of(a));
         return Json(true);
       }},
      {"savedumybooking", 4,
       [](const ApiContext& c, const Json& a) {
         c.store->save_placeholder(placeholder_of(a));
         return Json(true);
       }},
      {"mobile_history", 1, [](const ApiContext& c, const Json& a) { return c.store->mobile_history(a[0]); }},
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
      {"get_history", 3, [](const ApiContext& c, const Json& a) { return get_history(*c.store, a[0], a[1], a[2]); },
       nullptr,
       [](const ApiContext& c, const Json& a, const JsonPieceSink& pieces) {
         get_history_text(*c.store, a[0], a[1], a[2], pieces, kAnswerPiece);
       }},
      {"download_excel", 2,
       [](const ApiContext& c, const Json& a) {
         try {
           return status("success", "file", save_history_to_excel(*c.clock, c.documents_dir, a[0], a[1]));
         } catch (...) {
           return status_failure(failure_text("cannot make the workbook"));
         }
       },
       status_failure},
      {"padprint", 1,
       [](const ApiContext& c, const Json& a) {
         if (!c.printers) throw Error("pad printing is not available");
         direct_print(*c.config, *c.printers, *c.clock, a[0]);
         return Json(nullptr);
       }},
      {"update_patient_details", 1,
       [](const ApiContext& c, const Json& a) {
         try {
           const PatientDetails details = patient_details_of(a[0]);
           check_fee("update_patient_details", details.fee);
           c.store->update_patient_details(*c.clock, details);
           return status("success", "message", "Records updated in Local Database");
         } catch (...) {
           return status_failure(failure_text("the patient details could not be updated"));
         }
       },
       status_failure},
      {"update_hospital_config", 1,
       [](const ApiContext& c, const Json& a) {
         try {
           c.config->update_hospital(a[0]);
           return Json("Hospital details updated successfully");
         } catch (...) {
           return config_failure(failure_text("unknown failure"));
         }
       },
       config_failure},
      // The pad's calibration page: the layout's labels at their positions
      // over millimetre rulers, to find where the printer puts them.
      {"padprint_calibration", 0,
       [](const ApiContext& c, const Json&) {
         if (!c.printers) throw Error("pad printing is not available");
         print_calibration(*c.config, *c.printers);
         return Json(nullptr);
       }},
      // The register's state as the status bar shows it: read-only.
      {"desk_status", 0,
       [](const ApiContext& c, const Json&) {
         if (!c.desk) throw Error("desk_status: the desk's state is not available");
         return c.desk->snapshot();
       }},
      {"find_patients", 1, [](const ApiContext& c, const Json& a) { return c.store->find_patients(a[0]); }},
      // The configuration as the program holds it: what the slip, pad
      // printing and the report will use.
      {"get_hospital_config", 0, [](const ApiContext& c, const Json&) { return c.config->snapshot(); }},
      {"update_pad_layout", 1,
       [](const ApiContext& c, const Json& a) {
         return section_update([&] { check_pad_layout(a[0]); }, [&] { c.config->update_layout(a[0]); },
                               "Pad layout updated successfully");
       }},
      // The desk's own choices (what opens after a booking is saved), kept
      // in the configuration beside the hospital details and the pad layout.
      {"update_desk_settings", 1,
       [](const ApiContext& c, const Json& a) {
         return section_update([&] { check_desk_settings(a[0]); }, [&] { c.config->update_desk(a[0]); },
                               "Desk settings updated successfully");
       }},
      // The desk's ledger beside the bookings (app/ledger_methods.h).
      {"book_visit", 1,
       [](const ApiContext& c, const Json& a) {
         Json visit = a[0];
         if (visit.is_object()) {
           if (auto it = visit.find("phid"); it != visit.end()) *it = phid_to_store("book_visit", *it);
           if (auto it = visit.find("conslt_fee"); it != visit.end()) check_fee("book_visit", *it);
         }
         return book_visit(c, visit);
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

PatientDetails patient_details_of(const Json& data) {
  if (!data.is_object()) throw Error("the patient details must be an object, not " + data.dump());
  auto m = [&](const char* name) { return required_member(data, name); };
  PatientDetails d;
  d.name = m("pname");
  d.fathername = m("pfhname");
  d.age = m("age");
  d.gender = m("gender");
  d.mobile = m("mobile");
  d.type = m("ptype");
  d.fee = m("conslt_fee");
  d.phid = m("phid");
  return d;
}

Api::Api(ApiContext context) : ctx_(std::move(context)) {}

const std::vector<std::string>& Api::method_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& m : methods()) n.emplace_back(m.name);
    return n;
  }();
  return names;
}

Json Api::refuse(const std::string& method, const std::string& reason) {
  for (const auto& m : methods())
    if (method == m.name && m.failure) return m.failure(reason);
  throw Error(reason);
}

namespace {

// Why the arguments of a call of method `m` are refused, if they are.
std::optional<std::string> argument_problem(const Method& m, const std::string& method, const Json& args) {
  if (!args.is_array()) return method + ": arguments must be an array";
  if (args.size() < m.arity)
    return method + "() takes " + std::to_string(m.arity) + " argument" + (m.arity == 1 ? "" : "s") + ", " +
           std::to_string(args.size()) + " given";
  // The bridge refuses such arguments before they are built; a caller
  // that builds them itself meets the same limit, since copying or
  // writing them could exhaust the stack.
  if (json_depth(args) > kMaxJsonDepth + 1)
    return method + ": the call's arguments nest deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  return std::nullopt;
}

// Runs `run`, its failures worded as the page sees them.
template <class Run>
auto worded(const std::string& method, Run run) -> decltype(run()) {
  try {
    return run();
  } catch (const RegisterFileError& e) {
    // SQLite's own words name no file ("database or disk is full").
    throw Error(method + ": the register " + e.file() + " could not be used: " + e.what() +
                (e.reason().empty() ? "" : " (" + e.reason() + ")"));
  } catch (const Error&) {
    throw;
  } catch (...) {
    throw Error(readable_failure(method));
  }
}

}  // namespace

Json Api::call(const std::string& method, const Json& args) const {
  for (const auto& m : methods()) {
    if (method != m.name) continue;
    if (const std::optional<std::string> problem = argument_problem(m, method, args)) return refuse(method, *problem);
    return worded(method, [&] { return m.run(ctx_, args); });
  }
  throw Error("unknown method: " + method);
}

JsonAnswer Api::answer(const std::string& method, const Json& args) const {
  for (const auto& m : methods()) {
    if (method != m.name || !m.stream) continue;
    if (const std::optional<std::string> problem = argument_problem(m, method, args)) return refuse(method, *problem);
    return JsonAnswer::streamed([this, &m, method, args](const JsonPieceSink& pieces) {
      worded(method, [&] { m.stream(ctx_, args, pieces); });
    });
  }
  return call(method, args);
}

}  // namespace velmora
