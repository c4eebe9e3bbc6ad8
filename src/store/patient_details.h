#pragma once
// The members of update_patient_details' `data`, read the same way by both
// engines.
#include <string>

#include "common/errors.h"
#include "common/json.h"

namespace velmora {

// The details of one booking to change, as references into `data`.
struct PatientDetails {
  const Json& pname;
  const Json& pfhname;
  const Json& age;
  const Json& gender;
  const Json& mobile;
  const Json& ptype;
  const Json& conslt_fee;
  const Json& phid;
};

// A member of `data`; a missing one fails with its name between single quotes.
inline const Json& patient_detail(const Json& data, const char* name) {
  auto it = data.find(name);
  if (it == data.end()) throw Error(std::string("'") + name + "'");
  return *it;
}

// The details in `data`, read in this order (the first missing one is named).
// Fails when `data` is not an object.
inline PatientDetails patient_details_of(const Json& data) {
  if (!data.is_object()) throw Error("the patient details must be an object, not " + data.dump());
  return PatientDetails{patient_detail(data, "pname"),      patient_detail(data, "pfhname"),
                        patient_detail(data, "age"),        patient_detail(data, "gender"),
                        patient_detail(data, "mobile"),     patient_detail(data, "ptype"),
                        patient_detail(data, "conslt_fee"), patient_detail(data, "phid")};
}

}  // namespace velmora
