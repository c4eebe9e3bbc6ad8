/*
 * Turns the JSON of ledger calls into checked values, and stored values back into JSON, without
 * touching a database or keeping state between calls. The readers throw Error at the first member
 * they find missing or of the wrong kind, so they belong before an engine's first write.
 */
#include "store/desk_ledger.h"

#include <iterator>

#include "common/errors.h"
#include "common/text.h"
#include "store/records.h"

namespace velmora {

// day_booking_row pairs these with its keys by position, so a change of order here needs the same
// change there. The query must name its tables b and p.
const char* const kDayBookingColumns =
    "b.uhid, b.phid, b.bdate, b.p_name, b.fathername, b.p_age, b.gender, b.p_address, b.p_mobile, b.drname, "
    "b.p_type, b.conslt_fee, p.booked_at, p.pay_mode";

// The result points into `object`, which must outlive it.
const Json& required_member(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) throw Error(std::string("'") + name + "'");
  return *it;
}

Visit visit_of(const Json& visit) {
  if (!visit.is_object()) throw Error("the visit must be an object, not " + visit.dump());
  // The lambda returns a copy, as plain auto drops the reference. Members are read left to right,
  // so a visit lacking both phid and pay_mode is refused for 'phid'.
  auto m = [&](const char* name) { return required_member(visit, name); };
  Visit v{{m("phid"), m("P_name"), m("fathername"), m("P_age"), m("gender"), m("P_mobile"), m("P_address"),
           m("conslt_fee"), m("p_type"), m("drname")},
          m("pay_mode")};
  // The type is tested first because get_ref throws an error of its own on a value that is not
  // text.
  if (!v.pay_mode.is_string() || v.pay_mode.get_ref<const std::string&>().empty())
    throw Error("pay_mode must be the name of a payment mode, not " + v.pay_mode.dump());
  return v;
}

Doctor doctor_of(const Json& doctor) {
  if (!doctor.is_object()) throw Error("the doctor must be an object, not " + doctor.dump());
  Doctor d;
  const Json& name = required_member(doctor, "name");
  if (!name.is_string() || name.get_ref<const std::string&>().empty())
    throw Error("the doctor's name must be text that is not empty");
  d.name = name.get<std::string>();
  if (auto it = doctor.find("degree"); it != doctor.end() && !it->is_null()) {
    if (!it->is_string()) throw Error("the degree must be text, not " + it->dump());
    d.degree = it->get<std::string>();
  }
  if (auto it = doctor.find("usual_fee"); it != doctor.end() && !it->is_null()) {
    auto fee = whole_number(*it);
    if (!fee) throw Error("the usual fee must be a whole number, not " + it->dump());
    d.usual_fee = *fee;
  }
  // Unlike degree and usual_fee, a null here is refused; only a missing member leaves the doctor
  // active.
  if (auto it = doctor.find("active"); it != doctor.end()) {
    if (!it->is_boolean()) throw Error("active must be true or false, not " + it->dump());
    d.active = it->get<bool>();
  }
  return d;
}

// What this writes can be read back by doctor_of: an absent degree is "" and an absent fee null,
// and it accepts both.
Json doctor_json(const Doctor& d) {
  Json j = records::record(4);
  records::set(j, "name", d.name);
  records::set(j, "degree", d.degree);
  records::set(j, "usual_fee", d.usual_fee);
  records::set(j, "active", d.active);
  return j;
}

std::string doctor_file_form(const std::string& name) {
  // The daily fee report's rule: letters, numbers, their marks, spaces and
  // "_", with each space written as "_".
  std::string form = reduced_doctor_name(name, /*keep_combining_marks=*/true);
  for (char& ch : form)
    if (ch == ' ') ch = '_';
  return form;
}

// An exact match is skipped, so a listed doctor can be saved again. With "A_B" listed, "A B" is
// refused, since both take the form "A_B".
void check_doctor_clash(const std::string& name, const std::vector<std::string>& listed) {
  const std::string form = doctor_file_form(name);
  for (const std::string& other : listed)
    if (other != name && doctor_file_form(other) == form) throw Error("Same as " + other);
}

Doctor doctor_from_booking(const Json& drname, const Json& fee) {
  Doctor d;
  if (!drname.is_string()) return d;
  d.name = drname.get<std::string>();
  // A fee that does not read as a whole number leaves usual_fee null rather than failing the
  // booking.
  if (auto f = whole_number(fee)) d.usual_fee = *f;
  return d;
}

Correction correction_of(const Json& data) {
  if (!data.is_object()) throw Error("the correction must be an object, not " + data.dump());
  Correction c{required_member(data, "phid"), {}};
  // The order of this list, not that of `data`, sets the order of the changes. Other members are
  // ignored, and a null value still counts as a change.
  for (const char* field : {"drname", "conslt_fee", "p_type", "pay_mode"})
    if (auto it = data.find(field); it != data.end()) c.changes.emplace_back(field, *it);
  if (c.changes.empty()) throw Error("nothing to correct: name drname, conslt_fee, p_type or pay_mode");
  for (const auto& [field, value] : c.changes)
    if (field == "pay_mode" && (!value.is_string() || value.get_ref<const std::string&>().empty()))
      throw Error("pay_mode must be the name of a payment mode, not " + value.dump());
  return c;
}

std::string no_booking_today(const Json& phid) { return "No booking of PHID " + value_text(phid) + " today"; }

std::string booking_time(const LocalTime& t) { return format_time(t, "%H:%M:%S"); }

Json day_booking_row(const std::vector<Json>& values) {
  static const char* const kKeys[] = {"uhid",   "phid",  "date", "name", "fathername", "age",      "gender",
                                      "address", "mob",  "drname", "btype", "fee",     "time",     "pay_mode"};
  // Guards the number of keys only, not their order. Fewer than 14 values make at() throw; extra
  // ones are ignored.
  static_assert(std::size(kKeys) == kDayBookingColumnCount);
  Json row = records::record(std::size(kKeys) + 1);
  for (std::size_t i = 0; i < std::size(kKeys); ++i) records::set(row, kKeys[i], values.at(i));
  records::set(row, "corrections", Json::array());
  return row;
}

Json correction_json(Json field, Json old_value, Json new_value, Json at) {
  Json c = records::record(4);
  records::set(c, "field", std::move(field));
  records::set(c, "old", std::move(old_value));
  records::set(c, "new", std::move(new_value));
  records::set(c, "time", std::move(at));
  return c;
}

}  // namespace velmora
