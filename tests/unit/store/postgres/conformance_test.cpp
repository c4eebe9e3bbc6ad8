// The same cases on the desk's own SQLite file and on the shared register:
// every operation answers the same (values, their types, key orders), fails
// in the same cases, and leaves the same bookings behind.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/api.h"
#include "common/clock.h"
#include "store/pg/pg_register.h"
#include "store/sqlite/sqlite_register.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace velmora::testing {
namespace {

LocalTime day(int y, int m, int d) { return LocalTime{y, m, d, 10, 30, 0}; }

struct Desk {
  Register& r;
  FixedClock& clock;
  void on(int y, int m, int d) { clock.set(day(y, m, d)); }
  void book(const Json& phid, const Json& name = "Asha Rao", const Json& drname = "Dr. Mehta",
            const Json& mobile = "9876543210", const Json& fee = 300, const Json& age = 34) {
    r.save_booking(clock, {phid, name, "Ravi Rao", age, "Female", mobile, "12 Lake Road", fee, "New", drname});
  }
};

Json details(const Json& phid) {
  return Json{{"pname", "Asha R. Rao"}, {"pfhname", "Ravi R. Rao"}, {"age", 35},         {"gender", "F"},
              {"mobile", "9000000001"}, {"ptype", "Follow-up"},     {"conslt_fee", 150}, {"phid", phid}};
}

struct Case {
  const char* name;
  std::function<void(Desk&)> arrange;
  std::function<Json(Desk&)> act;
  // Whether a failure's message is the program's own (the same on both);
  // otherwise each engine words it itself.
  bool same_message = false;
};

void nothing(Desk&) {}

const Case kCases[] = {
    {"EmptyRegister", nothing,
     [](Desk& d) {
       return Json::array({d.r.get_phid_info(5), d.r.mobile_history("9876543210"),
                           d.r.get_history("0000-01-01", "9999-12-31", "all"), d.r.generate_phid()});
     }},
    {"BookingLookups", [](Desk& d) { d.book(4); },
     [](Desk& d) {
       return Json::array({d.r.get_phid_info(4), d.r.mobile_history("9876543210"),
                           d.r.get_history("2025-03-07", "2025-03-07", "Dr. Mehta"), d.r.generate_phid()});
     }},
    {"LatestRecordAndVisitsNewestFirst",
     [](Desk& d) {
       d.on(2025, 3, 5);
       d.book(4, "Asha");
       d.on(2025, 3, 6);
       d.book(4, "Asha R.", "Dr. Iyer");
       d.on(2025, 3, 7);
       d.book(4, "Asha R. Rao");
     },
     [](Desk& d) { return d.r.get_phid_info(4); }},
    {"NumericTextPhidIsTheNumber", [](Desk& d) { d.book("13"); },
     [](Desk& d) {
       return Json::array({d.r.get_phid_info(13), d.r.get_phid_info("13"), d.r.get_phid_info(13.0)});
     }},
    {"PhidTextStaysText", [](Desk& d) { d.book("PH-8"); },
     [](Desk& d) {
       return Json::array({d.r.get_phid_info("PH-8"), d.r.get_phid_info(8)});
     }},
    {"PhidOddForms",
     [](Desk& d) {
       d.book(7.5);
       d.book("3.0");
       d.book(" 12 ");
       d.book(true);
       d.book(9223372036854775807LL);
       d.book("1e3");
     },
     [](Desk& d) {
       return Json::array({d.r.get_history("2025-03-07", "2025-03-07", "all"), d.r.get_phid_info(7.5)["found"],
                           d.r.get_phid_info(3)["found"], d.r.get_phid_info(1)["found"],
                           d.r.get_phid_info(1000)["found"]});
     }},
    {"AgeAndFeeTypes",
     [](Desk& d) {
       d.book(1, "A", "Dr. Mehta", "1", 299.75, 34.5);
       d.book(2, "B", "Dr. Mehta", "2", "300", "41");
       d.book(3, "C", "Dr. Mehta", "3", "free", "forty");
       d.book(4, "D", "Dr. Mehta", "4", false, true);
       d.book(5, "E", "Dr. Mehta", "5", nullptr, nullptr);
       d.book(6, "F", "Dr. Mehta", "6", 1e300, "2.50");
       d.book(7, "G", "Dr. Mehta", "7", -0.1, "-3");
     },
     [](Desk& d) { return d.r.get_history("2025-03-07", "2025-03-07", "all"); }},
    {"TextColumnsTakeNumbersAsText",
     [](Desk& d) {
       d.book(1, 42, "Dr. Mehta", 9876543210LL);
       d.book(2, 1.5, 7, 98.25);
       d.book(3, "Meena", "Dr. Mehta", 1e20);
     },
     [](Desk& d) {
       return Json::array({d.r.get_history("2025-03-07", "2025-03-07", "all"), d.r.mobile_history(9876543210LL),
                           d.r.mobile_history("9876543210"), d.r.mobile_history(98.25),
                           d.r.get_history("2025-03-07", "2025-03-07", 7)});
     }},
    {"TextAsItIs",
     [](Desk& d) {
       d.book(1, "आशा राव", "डॉ. मेहता");
       d.book(2, "Zoë \"Z\" O'Neil\\", "Dr. 😀", "+91 98765 43210");
       d.book(3, "", "", "");
     },
     [](Desk& d) {
       return Json::array({d.r.get_history("2025-03-07", "2025-03-07", "all"),
                           d.r.get_history("2025-03-07", "2025-03-07", "डॉ. मेहता"), d.r.mobile_history("")});
     }},
    {"Placeholder",
     [](Desk& d) {
       d.r.save_placeholder({7, "Meena", 30, "Female"});
     },
     [](Desk& d) {
       return Json::array(
           {d.r.get_phid_info(7), d.r.get_history("", "", "all"), d.r.mobile_history(""), d.r.generate_phid()});
     }},
    {"PlaceholderTypes",
     [](Desk& d) {
       d.r.save_placeholder({"8", 42, "30", nullptr});
     },
     [](Desk& d) { return d.r.get_history("", "", "all"); }},
    {"SecondPlaceholderRejected",
     [](Desk& d) {
       d.r.save_placeholder({7, "Meena", 30, "Female"});
     },
     [](Desk& d) {
       d.r.save_placeholder({7, "Meena K", 31, "Female"});
       return Json(true);
     },
     true},
    {"BookingAfterPlaceholder",
     [](Desk& d) {
       d.r.save_placeholder({7, "Meena", 30, "Female"});
       d.book(7, "Meena K");
     },
     [](Desk& d) { return d.r.get_phid_info(7); }},
    {"SecondBookingOfTheDayRejected", [](Desk& d) { d.book(5); },
     [](Desk& d) {
       d.book(5, "Other");
       return Json(true);
     },
     true},
    {"SameNumberOtherDayAccepted",
     [](Desk& d) {
       d.book(5);
       d.on(2025, 3, 8);
       d.book(5, "Other");
     },
     [](Desk& d) { return d.r.get_phid_info(5); }},
    {"NullNameRejected", nothing,
     [](Desk& d) {
       d.book(5, nullptr);
       return Json(true);
     },
     true},
    {"NullPhidRejected", nothing,
     [](Desk& d) {
       d.book(nullptr);
       return Json(true);
     },
     true},
    {"ObjectCannotBeBound", nothing,
     [](Desk& d) {
       d.book(5, Json::object({{"n", 1}}));
       return Json(true);
     },
     true},
    {"ArrayCannotBeLookedUp", [](Desk& d) { d.book(5); }, [](Desk& d) { return d.r.mobile_history(Json::array({1})); },
     true},
    {"TooLargeForTheDatabase", nothing,
     [](Desk& d) {
       d.book(18446744073709551615ULL);
       return Json(true);
     },
     true},
    {"UpdateTodaysBookingOnly",
     [](Desk& d) {
       d.on(2025, 3, 6);
       d.book(5);
       d.on(2025, 3, 7);
       d.book(5);
       d.book(6, "Other");
     },
     [](Desk& d) {
       d.r.update_patient_details(d.clock, patient_details_of(details("5")));
       return d.r.get_phid_info(5);
     }},
    {"UpdateTypes", [](Desk& d) { d.book(5); },
     [](Desk& d) {
       Json data = details(5.0);
       data["age"] = "36";
       data["conslt_fee"] = 12.5;
       data["mobile"] = 9000000002LL;
       data["ptype"] = nullptr;
       d.r.update_patient_details(d.clock, patient_details_of(data));
       return d.r.get_history("2025-03-07", "2025-03-07", "all");
     }},
    {"UpdateWithoutBookingToday",
     [](Desk& d) {
       d.r.save_placeholder({5, "Meena", 30, "Female"});
     },
     [](Desk& d) {
       d.r.update_patient_details(d.clock, patient_details_of(details(5)));
       return d.r.get_phid_info(5);
     }},
    {"UpdateMissingMember", [](Desk& d) { d.book(5); },
     [](Desk& d) {
       Json data = details(5);
       data.erase("ptype");
       d.r.update_patient_details(d.clock, patient_details_of(data));
       return Json(true);
     },
     true},
    {"UpdateNotAnObject", nothing,
     [](Desk& d) {
       d.r.update_patient_details(d.clock, patient_details_of(Json::array({1})));
       return Json(true);
     },
     true},
    {"UpdateNullNameRejected", [](Desk& d) { d.book(5); },
     [](Desk& d) {
       Json data = details(5);
       data["pname"] = nullptr;
       d.r.update_patient_details(d.clock, patient_details_of(data));
       return Json(true);
     },
     true},
    {"FeeHistoryRanges",
     [](Desk& d) {
       d.r.save_placeholder({9, "Meena", 30, "Female"});
       d.on(2025, 3, 6);
       d.book(1, "A", "Dr. Mehta");
       d.on(2025, 3, 7);
       d.book(2, "B", "Dr. Iyer");
       d.book(3, "C", "Dr. Mehta");
       d.on(2025, 3, 8);
       d.book(4, "D", "Dr. Mehta");
       d.on(2025, 12, 31);
       d.book(5, "E", "Dr. Iyer");
     },
     [](Desk& d) {
       Json out = Json::array();
       const Json ranges[][3] = {
           {"2025-03-06", "2025-03-08", "all"}, {"2025-03-07", "2025-03-07", "ALL"},
           {"2025-03-01", "2025-03-31", "Dr. Mehta"}, {"2025-03-08", "2025-03-06", "all"},
           {"", "2025-03-07", "all"}, {"2025-03", "2025-03-07z", "all"},
           {0, "2025-03-07", "all"}, {"2025-03-07", 99999999, "all"},
           {nullptr, "2025-03-07", "all"}, {"2025-03-07", nullptr, "all"},
           {"2025-03-07", "2025-03-07", nullptr}, {20250306, 20250308, "all"},
           {"", "", "all"}, {"0", "9", "all"},
       };
       for (const auto& r : ranges) {
         Json phids = Json::array();
         for (const auto& row : d.r.get_history(r[0], r[1], r[2])) phids.push_back(row["phid"]);
         out.push_back(phids);
       }
       return out;
     }},
    {"MobileHistoryNewestFirst",
     [](Desk& d) {
       d.book(1, "A", "Dr. Mehta", "9000000001");
       d.r.save_placeholder({7, "Meena", 30, "Female"});
       d.book(2, "B", "Dr. Mehta", "9000000001");
       d.on(2025, 3, 8);
       d.book(1, "A", "Dr. Mehta", "9000000001");
     },
     [](Desk& d) {
       return Json::array({d.r.mobile_history("9000000001"), d.r.mobile_history(nullptr)});
     }},
};

// What an engine made of one case: the answer (or that it failed, and with
// which message), and every booking afterwards as the fee history gives it.
struct Outcome {
  std::string answer;
  std::string message;
  std::string bookings;
};

Outcome play(const Case& c, Register& r) {
  FixedClock clock{day(2025, 3, 7)};
  Desk d{r, clock};
  c.arrange(d);
  Outcome o;
  try {
    o.answer = c.act(d).dump();
  } catch (const std::exception& e) {
    o.answer = "failed";
    o.message = e.what();
  }
  // Whatever happened, the register takes the next booking.
  d.on(2030, 1, 1);
  d.book(999);
  o.bookings = r.get_history("", "9999-12-31", "all").dump();
  return o;
}

TEST(SharedRegisterConformance, SameAnswersAsTheDesksOwnFile) {
  PgServer& server = shared_pg_server();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SqliteRegister file(dir / "Hospital_data_DB.db");
    const Outcome own = play(c, file);
    PgRegister shared(parse_register_settings(server.settings(server.create_database())));
    const Outcome theirs = play(c, shared);
    EXPECT_EQ(theirs.answer, own.answer) << own.message << " / " << theirs.message;
    if (c.same_message) {
      EXPECT_EQ(theirs.message, own.message);
    }
    EXPECT_EQ(theirs.bookings, own.bookings);
  }
}

}  // namespace
}  // namespace velmora::testing
