#include "app/ledger_methods.h"

#include <exception>

#include "store/desk_ledger.h"

namespace velmora {
namespace {

Json status_object(const char* status, std::string message) {
  Json s = Json::object();
  s["status"] = status;
  s["message"] = std::move(message);
  return s;
}

}  // namespace

Json book_visit(const ApiContext& c, const Json& visit) { return c.store->book_visit(*c.clock, visit); }

Json correct_booking(const ApiContext& c, const Json& data) {
  try {
    if (!c.store->correct_booking(*c.clock, data))
      return status_object("error", no_booking_today(data.at("phid")));
    return status_object("success", "Records updated in Local Database");
  } catch (const std::exception& e) {
    return status_object("error", e.what());
  } catch (...) {
    return status_object("error", "the booking could not be corrected");
  }
}

}  // namespace velmora
