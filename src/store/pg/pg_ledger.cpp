// The desk's ledger on the shared register: not kept there yet, so each of
// its operations fails saying so rather than answering for part of the desks.
#include "common/errors.h"
#include "store/pg/pg_register.h"

namespace velmora {
namespace {
[[noreturn]] void not_kept(const char* what) {
  throw Error(std::string(what) + ": the shared register does not keep the desk's ledger yet");
}
}  // namespace

Json PgRegister::book_visit(const Clock&, const Json&) { not_kept("book_visit"); }
Json PgRegister::day_bookings(const Json&) { not_kept("get_day_bookings"); }
Json PgRegister::doctors() { not_kept("get_doctors"); }
Json PgRegister::save_doctor(const Json&) { not_kept("save_doctor"); }
bool PgRegister::correct_booking(const Clock&, const Json&) { not_kept("correct_booking"); }

}  // namespace velmora
