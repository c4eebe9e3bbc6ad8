#include "store/operations.h"

#include "common/errors.h"

namespace velmora {
// Placeholders until the booking operations land.
Json generate_phid(BookingStore&) { throw ApiError("generate_phid: not implemented"); }
Json get_phid_info(BookingStore&, const Json&) { throw ApiError("get_phid_info: not implemented"); }
Json save_booking(BookingStore&, const Clock&, const Json&, const Json&, const Json&, const Json&, const Json&,
                  const Json&, const Json&, const Json&, const Json&, const Json&) {
  throw ApiError("save_booking: not implemented");
}
Json savedumybooking(BookingStore&, const Json&, const Json&, const Json&, const Json&) {
  throw ApiError("savedumybooking: not implemented");
}
Json mobile_history(BookingStore&, const Json&) { throw ApiError("mobile_history: not implemented"); }
Json get_history(BookingStore&, const Json&, const Json&, const Json&) { throw ApiError("get_history: not implemented"); }
Json update_patient_details(BookingStore&, const Clock&, const Json&) {
  return Json{{"status", "error"}, {"message", "not implemented"}};
}
}  // namespace velmora
