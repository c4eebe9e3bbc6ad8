// Two desks keeping the ledger on one shared register at once: every visit
// either desk books is there whole (booking, payment mode and time), one
// PHID is booked once a day however the desks' calls fall, a new doctor
// typed two ways at once is listed once, and the day close read at either
// desk counts both desks' bookings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "printouts/report/day_close.h"
#include "store/pg/pg_register.h"
#include "support/pg_server.h"

namespace velmora::testing {
namespace {

using ::testing::AnyOf;

const LocalTime kMorning{2025, 3, 7, 9, 0, 0};

Json visit(long long phid, const std::string& drname, int fee, const std::string& mode) {
  return Json{{"phid", phid},         {"P_name", "Patient " + std::to_string(phid)}, {"fathername", "Ravi"},
              {"P_age", 30},          {"gender", "F"},        {"P_mobile", "9000000000"},
              {"P_address", ""},      {"conslt_fee", fee},    {"p_type", "New"},
              {"drname", drname},     {"pay_mode", mode}};
}

struct Booked {
  std::map<long long, Json> visits;        // PHID -> the visit, for those answered
  std::map<long long, std::string> failed;  // PHID -> the failure's message
};

// Books `phids` in turn at `desk`, the doctor and mode taken from the PHID.
void book_all(PgRegister& desk, const std::vector<long long>& phids, const std::string& new_doctor, Booked& out) {
  FixedClock clock{kMorning};
  static const char* const kModes[] = {"Cash", "Online", "Card"};
  for (long long phid : phids) {
    const std::string drname = phid % 2 ? "Dr. Mehta" : new_doctor;
    const Json v = visit(phid, drname, static_cast<int>(100 + phid), kModes[phid % 3]);
    try {
      desk.book_visit(clock, v);
      out.visits[phid] = v;
    } catch (const std::exception& e) {
      out.failed[phid] = e.what();
    }
  }
}

TEST(SharedRegisterLedgerDesks, TwoDesksBookingAtOnceAndTheirDayClose) {
  PgServer& server = shared_pg_server();
  const RegisterSettings settings = parse_register_settings(server.settings(server.create_database()));
  PgRegister front(settings), back(settings);
  // Each desk its own patients, and both the patients 1000 to 1009, whom
  // both desks book at once; the front desk types a new doctor "Dr. Sen",
  // the back desk "Dr Sen", a name of the same file form.
  std::vector<long long> front_phids, back_phids;
  for (long long i = 1; i <= 30; ++i) {
    front_phids.push_back(i);
    back_phids.push_back(100 + i);
  }
  for (long long i = 1000; i < 1010; ++i) {
    front_phids.push_back(i);
    back_phids.push_back(i);
  }
  Booked at_front, at_back;
  std::thread a([&] { book_all(front, front_phids, "Dr. Sen", at_front); });
  std::thread b([&] { book_all(back, back_phids, "Dr Sen", at_back); });
  a.join();
  b.join();

  // One of the two spellings is listed; every booking naming the other was
  // refused with its name, and no other booking failed but for the
  // patients both desks booked.
  const Json doctors = front.doctors();
  ASSERT_EQ(doctors.size(), 2u) << doctors.dump();
  const std::string listed = doctors[0]["name"] == "Dr. Mehta" ? doctors[1]["name"] : doctors[0]["name"];
  EXPECT_THAT(listed, AnyOf("Dr. Sen", "Dr Sen"));
  Booked& refused_desk = listed == "Dr. Sen" ? at_back : at_front;
  Booked& kept_desk = listed == "Dr. Sen" ? at_front : at_back;
  for (const auto& [phid, message] : kept_desk.failed) {
    EXPECT_GE(phid, 1000) << message;
    EXPECT_EQ(message, "UNIQUE constraint failed: bookings.phid, bookings.bdate");
  }
  for (const auto& [phid, message] : refused_desk.failed)
    EXPECT_THAT(message, AnyOf("Same as " + listed, "UNIQUE constraint failed: bookings.phid, bookings.bdate"))
        << phid;

  // Each patient both desks booked is booked once, by one desk.
  for (long long phid = 1000; phid < 1010; ++phid)
    EXPECT_NE(at_front.visits.count(phid), at_back.visits.count(phid)) << phid;

  // Both desks read the same day: every answered visit, whole, and nothing
  // else.
  const Json day = front.day_bookings("2025-03-07");
  EXPECT_EQ(day, back.day_bookings("2025-03-07"));
  std::map<long long, Json> answered = at_front.visits;
  answered.insert(at_back.visits.begin(), at_back.visits.end());
  ASSERT_EQ(day.size(), answered.size());
  std::map<std::string, std::pair<long long, long long>> by_mode;  // bookings, fees
  long long fees = 0;
  for (const Json& row : day) {
    const Json& v = answered.at(row["phid"].get<long long>());
    EXPECT_EQ(row["drname"], v["drname"]);
    EXPECT_EQ(row["fee"], v["conslt_fee"]);
    EXPECT_EQ(row["pay_mode"], v["pay_mode"]);
    EXPECT_EQ(row["time"], "09:00:00");
    by_mode[v["pay_mode"]].first += 1;
    by_mode[v["pay_mode"]].second += v["conslt_fee"].get<long long>();
    fees += v["conslt_fee"].get<long long>();
  }

  // The day close at the back desk counts the front desk's bookings too.
  const Json close = close_day(back.day_bookings("2025-03-07"), Json{{"date", "2025-03-07"}});
  EXPECT_EQ(close["all"]["bookings"], answered.size());
  EXPECT_EQ(close["all"]["fees"], fees);
  std::map<std::string, std::pair<long long, long long>> closed;
  for (const Json& m : close["all"]["by_mode"])
    closed[m["pay_mode"]] = {m["bookings"].get<long long>(), m["fees"].get<long long>()};
  EXPECT_EQ(closed, by_mode);
}

}  // namespace
}  // namespace velmora::testing
