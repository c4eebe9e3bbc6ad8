#pragma once
// Registers for the backup tests: one of many bookings made in one go, damage
// that SQLite's integrity check finds while the register still takes new
// bookings, and a look at what a folder holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/temp_dir.h"

namespace velmora::testing {

// A register's mobile number of booking `i`: distinct for every booking, so
// each one appears once in the table and once in the mobile index.
inline std::string register_mobile(long long i) {
  std::string digits = std::to_string(i);
  return "98765" + std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
}

// Adds `n` bookings (PHIDs from `first_phid`, dated 2025-03-07) in one
// transaction: a register large enough for a copy of many steps.
inline void fill_register(SqliteRegister& store, long long n, long long first_phid = 1) {
  Session session(store.connection());
  exec(session, "BEGIN");
  for (long long i = 0; i < n; ++i) {
    const long long phid = first_phid + i;
    Statement insert(session,
                     "INSERT INTO bookings (phid, bdate, p_name, fathername, p_age, gender, p_address, p_mobile, "
                     "conslt_fee, p_type, drname) VALUES (?, '2025-03-07', ?, 'Ravi Rao', 34, 'Female', "
                     "'12 Lake Road, Ward 4', ?, 300, 'New', 'Dr. Mehta')");
    insert.bind(1, phid).bind(2, "Patient " + std::to_string(phid)).bind(3, register_mobile(phid));
    insert.run();
  }
  exec(session, "COMMIT");
}

// Damages the closed register at `path` the way a failing disk might: one
// byte of booking `phid`'s mobile number changes in the file, so that the
// table and its mobile index disagree (integrity_check says so) while the
// pages stay whole and new bookings still save.
inline void damage_register(const std::string& path, long long phid) {
  std::string content = read_file(path);
  const std::string needle = register_mobile(phid);
  const std::size_t at = content.find(needle);
  ASSERT_NE(at, std::string::npos) << "no booking " << phid << " in " << path;
  content[at + needle.size() - 1] = 'X';
  write_file(path, content);
}

// The names in `folder`, sorted; none when it does not exist.
inline std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace velmora::testing
