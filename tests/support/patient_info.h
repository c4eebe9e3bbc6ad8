#pragma once
// Patient and doctor info objects as the service's pages build them, for the
// tests of the printouts and of the bridge methods that take them.
#include <string>
#include <utility>

#include "common/json.h"
#include "config/hospital_config.h"

namespace velmora::testing {

// A booking with every key a printout reads.
inline Json full_pinfo() {
  return Json{{"phid", 42},
              {"bid", 7},
              {"p_name", "Asha Patil"},
              {"fathername", "Ravi Patil"},
              {"p_age", 6},
              {"gender", "Female"},
              {"p_address", "Kothrud"},
              {"p_mob_nu", "9822012345"},
              {"drname", "Dr. R. Kulkarni"},
              {"p_type", "New"},
              {"conslt_fee", 500},
              {"pay_type", "Cash"}};
}

inline Json full_drinfo() { return Json{{"degree", "MBBS, DCH"}, {"specialization", "Paediatrics"}}; }

// A clinic's slip settings, the print dialog on.
inline SlipSettings clinic_slip_settings() {
  SlipSettings s;
  s.hospital_name = "Sunrise Children's Clinic";
  s.address = "12 MG Road, Pune 411001";
  s.mobile = "+91 98220 12345, +91 20 2553 0000";
  s.phidcode = "PHID: ";
  s.print_dialog = true;
  return s;
}

// One row of a day's report: `name` paying `fee` by `pay_type`.
inline Json patient(const std::string& name, Json fee, const std::string& pay_type = "Cash") {
  return Json{{"p_name", name},
              {"p_age", 30},
              {"gender", "F"},
              {"p_address", "Town"},
              {"p_mob_nu", "9000"},
              {"p_type", "New"},
              {"conslt_fee", std::move(fee)},
              {"pay_type", pay_type}};
}

}  // namespace velmora::testing
