// The name search key: one key for every way of typing a name.
#include "common/name_key.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(NameSearchKey, FoldsCaseNormalisesAndStripsMarksFromLatinLettersOnly) {
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {"Asha RAO", "asha rao"},
      {"José Müller", "jose muller"},
      {"Jose\xCC\x81", "jose"},              // e + combining acute: the same as é
      {"Straße", "strasse"},                 // full case folding
      {"  Ravi \t  Kumar\n", "ravi kumar"},  // white space runs are one blank
      // Devanagari vowel signs and the nukta are marks of that script: kept,
      // and the nukta composed form (NFC) is the same as the decomposed one.
      {"सीता देवी", "सीता देवी"},
      {"\xE0\xA4\xA1\xE0\xA4\xBC", "\xE0\xA4\xA1\xE0\xA4\xBC"},  // ड + nukta stays ड़ (NFC keeps it decomposed)
      {"\xE0\xA5\x9C", "\xE0\xA4\xA1\xE0\xA4\xBC"},              // precomposed ड़ gives the same key
      {"Ελένη", "ελένη"},                                        // Greek: case folded, accent kept
      {"தமிழ்", "தமிழ்"},                                          // Tamil signs kept
      {"", ""},
      {"\xFF"
       "Asha",
       "asha"},  // a byte that is not UTF-8 is left out
  };
  for (const auto& c : cases) EXPECT_EQ(name_search_key(c.text), c.key) << c.text;
}

}  // namespace
}  // namespace velmora
