#pragma once
// Finding the system's fonts: fontconfig and the usual font folders on POSIX
// systems (font_lookup_posix.cpp), the Fonts folder on Windows, each font
// ranked by what it covers (font_lookup_win.cpp). The calls themselves are
// declared with their users: system_script_fonts in shaping.h,
// system_unicode_fonts in fonts.h.
#include <hb.h>

#include <vector>

namespace velmora::pdf {

// The letters, marks and digits of `script` in the Basic Multilingual Plane
// (no unassigned, private-use, surrogate, control or format code points).
std::vector<char32_t> script_characters(hb_script_t script);

}  // namespace velmora::pdf
