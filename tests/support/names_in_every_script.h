#pragma once
// Names as a clinic's desk writes them, one for each script it meets, with
// the shapes each script is known to get wrong: conjuncts and reph, vowel
// signs drawn before or around their consonant, subscript consonants below
// the line, right-to-left joining, stacked Latin accents, a name far longer
// than a field, and characters beyond the Basic Multilingual Plane. The
// printout tests print each of them and read the page back.
#include <string>
#include <vector>

namespace velmora::testing {

struct ScriptName {
  const char* script;  // a short name for messages and file names
  const char* text;
  // The family of the Noto sans-serif font that must draw the text's
  // letters, as a PDF names its face ("NotoSansTamil"); empty where the
  // Latin face or an emoji font draws them.
  const char* noto_face;
};

inline const std::vector<ScriptName>& names_in_every_script() {
  static const std::vector<ScriptName> names = {
      {"hindi", "श्रीमती क्षमा शर्मा", "NotoSansDevanagari"},
      {"tamil", "ஸ்ரீநிவாசன் வெங்கடேசன் திருநெல்வேலி", "NotoSansTamil"},
      {"bengali", "সুমিতা বন্দ্যোপাধ্যায়", "NotoSansBengali"},
      {"telugu", "వెంకట సుబ్రహ్మణ్యం శ్రీకాంత్", "NotoSansTelugu"},
      {"gujarati", "શ્રીકાંત ત્રિવેદી", "NotoSansGujarati"},
      {"punjabi", "ਗੁਰਪ੍ਰੀਤ ਸਿੰਘ ਢਿੱਲੋਂ", "NotoSansGurmukhi"},
      {"malayalam", "കൃഷ്ണൻ നായർ", "NotoSansMalayalam"},
      {"kannada", "ಶ್ರೀನಿವಾಸ ಮೂರ್ತಿ ಕೃಷ್ಣಪ್ಪ", "NotoSansKannada"},
      {"odia", "ସୁଭଶ୍ରୀ ମିଶ୍ର", "NotoSansOriya"},
      {"urdu", "ڈاکٹر فاطمہ صدیقی", "NotoSansArabic"},
      {"latin", "José Müller-Brontë, Nguyễn Thị Hằng", ""},
      {"long", "Venkata Subrahmanya Lakshmi Narasimha Srinivasa Raghavendra Rao", ""},
      {"emoji", "Asha Rao \xF0\x9F\x98\x80\xF0\x9F\x99\x8F", ""},
  };
  return names;
}

}  // namespace velmora::testing
