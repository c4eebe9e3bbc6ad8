#pragma once
// The rows the benchmarks feed the program, made by fixed rules so that runs
// compare: a day of bookings as the daily fee report takes them, and fee
// history rows as get_history answers them.
#include <string>

#include "common/json.h"

namespace velmora::bench {

// A day of `n` bookings; `names_of` picks the names: 0 Latin, 1 Latin with
// "Ōno ₹" (outside the standard fonts) on every tenth row, 2 Hindi, 3 Urdu
// (with the Arabic comma), 4 Tamil, 5 Latin letters outside the standard
// fonts on every row.
inline velmora::Json day_of_bookings(int n, int names_of = 0) {
  static const char* names[] = {"Aarav Sharma",    "Priya Venkataraman", "Mohammed Irfan Qureshi", "Lakshmi Narayanan",
                                "Rahul Deshpande", "Ananya Chatterjee",  "Sandeep Kumar Reddy",    "Fatima Begum"};
  static const char* hindi[] = {"आशा कुमारी",  "प्रिया वेंकटरमन", "मोहम्मद इरफ़ान", "लक्ष्मी नारायणन",
                                "राहुल देशपांडे", "अनन्या चटर्जी",  "संदीप कुमार",    "श्रीकांत क्षीरसागर"};
  static const char* urdu[] = {"فاطمہ بی بی، حیدرآباد", "محمد عرفان، دکن", "عائشہ صدیقہ", "ڈاکٹر احمد، لاہور"};
  static const char* tamil[] = {"ஸ்ரீநிவாசன்", "திருநெல்வேலி முருகன்", "வெங்கடேசன்", "மீனாட்சி சுந்தரம்"};
  static const char* beyond[] = {"Łukasz Wróbel", "Nguyễn Thị Hằng", "Zoë Ōno", "Dvořák Şahin"};
  velmora::Json data = velmora::Json::array();
  for (int i = 0; i < n; ++i) {
    std::string name = names_of == 2   ? hindi[i % 8]
                       : names_of == 3 ? urdu[i % 4]
                       : names_of == 4 ? tamil[i % 4]
                       : names_of == 5 ? beyond[i % 4]
                                       : names[i % 8];
    if (names_of == 1 && i % 10 == 0) name = "\xC5\x8Cno \xE2\x82\xB9 " + name;  // "Ōno ₹ ..."
    data.push_back({{"p_name", name},
                    {"p_age", 18 + i % 60},
                    {"gender", i % 2 ? "Male" : "Female"},
                    {"p_address", "House " + std::to_string(i) + ", MG Road, Bengaluru"},
                    {"p_mob_nu", "98450" + std::to_string(10000 + i)},
                    {"p_type", i % 3 ? "Follow-up" : "New"},
                    {"conslt_fee", i % 4 ? velmora::Json(300) : velmora::Json("500")},
                    {"pay_type", i % 2 ? "Online" : "Cash"}});
  }
  return data;
}

// Rows shaped like get_history's answer: mixed numbers and texts, typical lengths.
// `n` fee history rows: mixed numbers and texts of typical lengths.
inline velmora::Json history_rows(int n) {
  velmora::Json rows = velmora::Json::array();
  for (int i = 0; i < n; ++i) {
    rows.push_back(
        velmora::Json{{"phid", 100000 + i},
                      {"date", "2025-03-" + std::to_string(1 + i % 28)},
                      {"name", "Patient Number " + std::to_string(i)},
                      {"fathername", "Father of " + std::to_string(i)},
                      {"age", std::to_string(1 + i % 90)},
                      {"gender", i % 2 ? "M" : "F"},
                      {"address", std::to_string(i % 500) + " Long Market Road, Ward " + std::to_string(i % 40)},
                      {"mob", std::to_string(9000000000LL + i % 20000)},
                      {"drname", "Dr. Doctor " + std::to_string(i % 200)},
                      {"btype", i % 3 ? "Revisit" : "New"},
                      {"fee", i % 5 ? velmora::Json(300 + i % 7 * 50) : velmora::Json("250")}});
  }
  return rows;
}

}  // namespace velmora::bench
