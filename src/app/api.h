#pragma once
// The page bridge's methods: one Api object answers every call from a page.
#include <string>
#include <vector>

#include "app/desk_state.h"
#include "app/signin/login.h"
#include "app/window_host.h"
#include "common/clock.h"
#include "common/json.h"
#include "common/json_answer.h"
#include "config/hospital_config.h"
#include "store/register.h"

namespace velmora {

namespace pad {
class PrintSystem;
}

// What the methods work on; owned by start-up, shared by every call.
struct ApiContext {
  HospitalConfig* config = nullptr;
  Register* store = nullptr;
  WindowHost* shell = nullptr;
  const Clock* clock = nullptr;
  pad::PrintSystem* printers = nullptr;
  std::string documents_dir;
  signin::LoginSettings login;
  const DeskState* desk = nullptr;  // what desk_status answers
};

// The details that update_patient_details' `data` gives (its members pname,
// pfhname, age, gender, mobile, ptype, conslt_fee and phid, read in that
// order). Throws Error naming the first missing member between single
// quotes, or saying that `data` is not an object.
PatientDetails patient_details_of(const Json& data);

class Api {
 public:
  explicit Api(ApiContext context);

  // Runs `method` with positional `args` (a JSON array) and answers its
  // result. Throws (Error or another std::exception) when the call fails:
  // an unknown method, too few arguments, or a failure the method lets
  // through. Extra arguments are ignored. Safe to call from many threads.
  // A method that never rejects (login, download_excel,
  // update_patient_details, update_hospital_config) answers its failure
  // form instead, also when its call is refused.
  Json call(const std::string& method, const Json& args) const;
  // The same answer for the page: written as JSON text where the method
  // writes it itself (get_history, whose answer may be a million rows),
  // otherwise the value `call` answers.
  JsonAnswer answer(const std::string& method, const Json& args) const;

  // The answer to a call of `method` refused before it could run (by the
  // bridge: arguments it cannot read or build), `reason` a sentence naming
  // the method and why: the failure form of a method that never rejects
  // ("error" for login, the "error" status object, "Error: " and the
  // reason); otherwise throws Error(reason).
  static Json refuse(const std::string& method, const std::string& reason);

  // The methods in their declared order.
  static const std::vector<std::string>& method_names();

 private:
  ApiContext ctx_;
};

}  // namespace velmora
