#pragma once
// The bridge methods as a page calls them, for tests of what the pages get
// back: a store desk whose calls go through the Api, and the configuration's
// update.
#include <string>

#include "api_outcome.h"
#include "app/api.h"
#include "config/hospital_config.h"
#include "support/booking_desk.h"

namespace velmora::testing {

// A desk whose store operations are called as a page calls them.
struct PageDesk : Desk {
  // The page's answer to the bridge call `method(args...)`.
  Json call(const std::string& method, const Json& args) const {
    ApiContext context;
    context.store = store.get();
    context.clock = &clock;
    return Api(context).call(method, args);
  }

  // The call's outcome as outcome_of gives it.
  std::string outcome(const std::string& method, const Json& args) const {
    ApiContext context;
    context.store = store.get();
    context.clock = &clock;
    return outcome_of(Api(context), method, args);
  }

  // A booking today with the usual details; answers the page's answer.
  Json book(const Json& phid, const Json& name = "Asha Rao", const Json& drname = "Dr. Mehta",
            const Json& mobile = "9876543210", const Json& fee = 300) {
    return call("save_booking",
                Json::array({phid, name, "Ravi Rao", 34, "Female", mobile, "12 Lake Road", fee, "New", drname}));
  }
};

// The page's answer to the bridge call update_hospital_config(data).
inline std::string update_hospital_config(HospitalConfig& config, const Json& data) {
  ApiContext context;
  context.config = &config;
  return Api(context).call("update_hospital_config", Json::array({data})).get<std::string>();
}

}  // namespace velmora::testing
