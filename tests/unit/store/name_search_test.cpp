// Finding patients by a part of their name: which patients, in which order,
// with which details, and an index that stays in step with the bookings.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "store/sqlite/name_index.h"
#include "support/booking_desk.h"

namespace velmora::testing {
namespace {

std::vector<long long> phids(const Json& found) {
  std::vector<long long> out;
  for (const auto& p : found) out.push_back(p["phid"].get<long long>());
  return out;
}

TEST(NameSearch, FindsByAnyPartInAnyScriptNewestBookingFirstEachPatientOnce) {
  Desk d;
  d.on(2026, 1, 5);
  d.book(1, "सीता देवी");
  d.book(2, "José Müller");
  d.book(3, "Asha Rao");
  d.on(2026, 2, 9);
  d.book(1, "सीता देवी", "Dr. Iyer", "9000000001");  // her newest visit
  d.book(4, "Ramesh Sitaram");
  struct Case {
    const char* text;
    std::vector<long long> found;
  } cases[] = {
      {"सीता", {1}},          {"ता दे", {1}},   // across the blank
      {"jose", {2}},                           // accents and case of Latin letters do not count
      {"MÜLL", {2}},          {"ra", {4, 3}},  // two characters: read in turn, newest first
      {"sita", {4}},                           // the Latin "sita" is not the Devanagari name
      {"  asha   rao ", {3}}, {"xyz", {}},    {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(phids(d.store->find_patients(c.text)), c.found) << c.text;

  // The details are those of the newest booking.
  const Json sita = d.store->find_patients("देवी")[0];
  EXPECT_EQ(sita.dump(), Json::parse(R"({"phid": 1, "name": "सीता देवी", "fathername": "Ravi Rao", "age": 34,
    "gender": "Female", "mobile": "9000000001", "address": "12 Lake Road", "date": "2026-02-09",
    "drname": "Dr. Iyer"})")
                             .dump());
  EXPECT_THROW(d.store->find_patients(42), Error);
}

TEST(NameSearch, AnswersAtMostFiftyPatients) {
  Desk d;
  for (int phid = 1; phid <= 60; ++phid) d.book(phid, "Kumar " + std::to_string(phid));
  const Json found = d.store->find_patients("kumar");
  ASSERT_EQ(found.size(), kMostFoundPatients);
  EXPECT_EQ(found[0]["phid"], 60);
  EXPECT_EQ(found[49]["phid"], 11);
}

TEST(NameSearch, ACorrectedNameAndBookingsWrittenByAnotherProgramAreFound) {
  Desk d;
  d.book(1, "Asha Rao");
  d.store->update_patient_details(d.clock, {.name = "Asha Kulkarni",
                                            .fathername = "Ravi Rao",
                                            .age = 34,
                                            .gender = "Female",
                                            .mobile = "9876543210",
                                            .type = "New",
                                            .fee = 300,
                                            .phid = 1});
  EXPECT_EQ(phids(d.store->find_patients("kulkarni")), std::vector<long long>{1});
  EXPECT_TRUE(d.store->find_patients("asha rao").empty());

  // A booking written by another program, without the desk's triggers: the
  // next start indexes it.
  d.store.reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(d.path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO bookings (phid, bdate, p_name) VALUES (2, '2025-03-07', 'Meena Shah')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  d.store = std::make_unique<SqliteRegister>(d.path);
  EXPECT_EQ(phids(d.store->find_patients("meena")), std::vector<long long>{2});
}

}  // namespace
}  // namespace velmora::testing
