// get_history's answer written as JSON text straight from the rows is,
// byte for byte, what the bridge makes of the answer as records (Json::dump
// with invalid UTF-8 replaced), on both engines, for awkward values: texts
// with control characters, quotes and non-ASCII, null, REAL, whole numbers
// at the ends of 64 bits, empty texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/clock.h"
#include "store/booking_store.h"
#include "store/history_rows.h"
#include "store/pg/pg_register.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace velmora::testing {
namespace {

// The bridge's encoding of an answer.
std::string as_the_bridge_writes(const Json& answer) {
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void book_awkward_values(Register& r, bool invalid_utf8) {
  FixedClock clock(LocalTime{2025, 3, 7, 10, 30, 0});
  const Json big = 9223372036854775807LL;
  const Json least = -9223372036854775807LL - 1;
  const auto book = [&](const Json& phid, const Json& name, const Json& father, const Json& age, const Json& mobile,
                        const Json& address, const Json& fee, const Json& type, const Json& doctor) {
    save_booking(r, clock, phid, name, father, age, "Female", mobile, address, fee, type, doctor);
  };
  book(1, "\xC4\x80" "arav \xC5\x9A" "arm\xC4\x81 \xF0\x9F\x98\x80", nullptr, 1.5, big,
       "line\x01\t\n\"quoted\" \\ end\x1f\x7f", 0.1, "New", "Dr. Mehta");
  book(2, "", "", least, "9876543210", 1e300, "250", nullptr, "Dr. Rao");
  book(3, "Meena", "Ravi", 1e-7, -0.5, 9007199254740992LL, 4611686018427387904LL, "Follow-up", "Dr. Mehta");
  if (invalid_utf8) book(4, "broken \xFF\xFE text", "\xC3", 30, "", "x", 300, "New", "Dr. Mehta");
}

void expect_the_same_text(Register& r) {
  const struct {
    Json from, to, doctor;
  } queries[] = {
      {"0000-01-01", "9999-12-31", "all"},
      {"2025-03-07", "2025-03-07", "Dr. Mehta"},
      {"2025-03-08", "2025-03-09", "all"},  // no rows
  };
  for (const auto& q : queries) {
    SCOPED_TRACE(q.from.dump() + " " + q.doctor.dump());
    const Json records = get_history(r, q.from, q.to, q.doctor);
    const std::string text = get_history_text(r, q.from, q.to, q.doctor);
    EXPECT_EQ(text, as_the_bridge_writes(records));
    // Written in pieces of about 100 bytes, the same text, each piece
    // after the first beginning with the "," before a row.
    std::string joined;
    int pieces = 0;
    bool ended = false;
    get_history_text(
        r, q.from, q.to, q.doctor,
        [&](std::string piece, bool last) {
          EXPECT_FALSE(ended);
          if (pieces++ > 0) EXPECT_EQ(piece.front(), ',');
          joined += piece;
          ended = last;
        },
        100);
    EXPECT_TRUE(ended);
    EXPECT_EQ(joined, text);
    EXPECT_EQ(pieces, records.empty() ? 1 : static_cast<int>(records.size()));
  }
}

TEST(HistoryText, IsWhatTheBridgeWritesOfTheRecordsOnTheDesksOwnFile) {
  TempDir dir;
  BookingStore file(dir / "Hospital_data_DB.db");
  book_awkward_values(file, /*invalid_utf8=*/true);
  ASSERT_EQ(get_history(file, "0000-01-01", "9999-12-31", "all").size(), 4u);
  expect_the_same_text(file);
}

TEST(HistoryText, IsWhatTheBridgeWritesOfTheRecordsOnTheSharedRegister) {
  PgServer& server = shared_pg_server();
  PgRegister shared(parse_register_settings(server.settings(server.create_database())));
  book_awkward_values(shared, /*invalid_utf8=*/false);
  ASSERT_EQ(get_history(shared, "0000-01-01", "9999-12-31", "all").size(), 3u);
  expect_the_same_text(shared);
}

}  // namespace
}  // namespace velmora::testing
