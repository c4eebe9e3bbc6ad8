/*
 * Carries out ledger calls on the store, the day-close writers and the shell that the ApiContext
 * supplies. Correcting, saving and opening turn every exception into a status object, while
 * book_visit and day_close let theirs pass to the caller. Saving runs day_close first and hands
 * its result to the writer of the chosen form.
 */
#include "app/ledger_methods.h"

#include <exception>

#include "app/documents.h"
#include "common/errors.h"
#include "printouts/report/day_close.h"
#include "printouts/workbook/day_close_sheet.h"
#include "store/desk_ledger.h"

namespace velmora {
namespace {

// `key` names the member that holds the text: "message" by default, "file" where a success answers
// a path.
Json status_object(const char* status, std::string message, const char* key = "message") {
  Json s = Json::object();
  s["status"] = status;
  s[key] = std::move(message);
  return s;
}

// The failure in flight as a status object.
Json failure_status(const char* otherwise) {
  // Rethrows the exception being handled to learn its type, so this may be called only from inside
  // a catch block; elsewhere `throw;` ends the program.
  try {
    throw;
  } catch (const std::exception& e) {
    return status_object("error", e.what());
  } catch (...) {
    return status_object("error", otherwise);
  }
}

}  // namespace

Json book_visit(const ApiContext& c, const Json& visit) { return c.store->book_visit(*c.clock, visit_of(visit)); }

Json correct_booking(const ApiContext& c, const Json& data) {
  // Looking up "phid" for the answer is inside the try as well, so data without it also ends as an
  // error status.
  try {
    if (!c.store->correct_booking(*c.clock, data))
      return status_object("error", no_booking_today(data.at("phid")));
    return status_object("success", "Records updated in Local Database");
  } catch (...) {
    return failure_status("the booking could not be corrected");
  }
}

Json day_close(const ApiContext& c, const Json& query) {
  if (!query.is_object() || !query.contains("date")) return close_day(Json::array(), query);  // says what is missing
  return close_day(c.store->day_bookings(query["date"]), query);
}

Json save_day_close(const ApiContext& c, const Json& query, const Json& form) {
  try {
    const Json close = day_close(c, query);
    // Compared as Json, so a form that is not text matches neither name and reaches the error
    // below, where dump() can print any type.
    if (form == "pdf")
      return status_object("success", write_day_close_pdf(*c.config, *c.clock, c.documents_dir, close), "file");
    if (form == "xlsx") return status_object("success", save_day_close_to_excel(c.documents_dir, close), "file");
    throw Error("the day close is written as \"pdf\" or \"xlsx\", not " + form.dump());
  } catch (...) {
    return failure_status("the day close could not be written");
  }
}

Json open_document(const ApiContext& c, const Json& path) {
  try {
    if (!path.is_string()) throw Error("the document's path must be text, not " + path.dump());
    // The path is checked before the shell is looked at, so a refused path gets its own reason
    // even where there is no shell.
    const std::string file = document_to_open(c.documents_dir, path.get<std::string>());
    if (!c.shell) throw Error("documents cannot be opened here");
    c.shell->open_document(file);
    return status_object("success", file, "file");
  } catch (...) {
    return failure_status("the document could not be opened");
  }
}

}  // namespace velmora
