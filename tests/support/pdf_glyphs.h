#pragma once
// What a PDF's pages draw in its CID fonts, read from the file itself: the
// glyph ids of each text-showing operator (two bytes a glyph, as Identity-H
// encodes them) with the font's name; and the fonts as pdffonts lists them.
// For the tests of shaped text, which compare the glyphs drawn with those
// HarfBuzz gives.
#include <hb.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"

namespace velmora::testing::pdf_glyphs {

// One Tj or TJ of a Type0 font: its BaseFont and the glyph ids it shows.
struct Run {
  std::string font;
  std::vector<unsigned> gids;
};

// The data of every stream of the file, inflated when it is Flate-compressed.
inline std::vector<std::string> streams(const std::string& pdf) {
  std::vector<std::string> out;
  for (std::size_t at = 0; (at = pdf.find("stream", at)) != std::string::npos;) {
    std::size_t begin = at + 6;
    if (pdf.compare(begin, 2, "\r\n") == 0)
      begin += 2;
    else if (pdf[begin] == '\n')
      begin += 1;
    else {
      at = begin;
      continue;  // "endstream"
    }
    const std::size_t end = pdf.find("endstream", begin);
    if (end == std::string::npos) break;
    std::string data = pdf.substr(begin, end - begin);
    std::string inflated;
    z_stream zs{};
    if (inflateInit(&zs) == Z_OK) {
      zs.next_in = reinterpret_cast<Bytef*>(data.data());
      zs.avail_in = static_cast<uInt>(data.size());
      char buf[65536];
      int r;
      do {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        r = inflate(&zs, Z_NO_FLUSH);
        inflated.append(buf, sizeof buf - zs.avail_out);
      } while (r == Z_OK);
      inflateEnd(&zs);
      if (r == Z_STREAM_END) data = inflated;
    }
    out.push_back(data);
    at = end + 9;
  }
  return out;
}

// The BaseFont of each Type0 font, by the names the pages' resources give
// the fonts (the file's objects are read as text; fonts are not in object
// streams in the files of this program).
inline std::map<std::string, std::string> type0_fonts(const std::string& pdf) {
  std::map<std::string, std::string> base_of_object;  // "12" -> its BaseFont, for the Type0 fonts
  for (std::size_t at = 0; (at = pdf.find(" 0 obj", at)) != std::string::npos; at += 6) {
    std::size_t number = at;
    while (number > 0 && std::isdigit(static_cast<unsigned char>(pdf[number - 1]))) --number;
    const std::size_t end = std::min(pdf.find("endobj", at), pdf.find("stream", at));
    const std::string body = pdf.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::size_t base = body.find("/BaseFont");
    if (body.find("/Type0") == std::string::npos || base == std::string::npos) continue;
    std::istringstream name(body.substr(base + 9));
    std::string value;
    name >> value;
    base_of_object[pdf.substr(number, at - number)] = value.substr(1);
  }
  // Font resources: "/V1 12 0 R".
  std::map<std::string, std::string> fonts;
  for (const auto& [object, base] : base_of_object) {
    const std::string ref = " " + object + " 0 R";
    for (std::size_t at = 0; (at = pdf.find(ref, at)) != std::string::npos; at += ref.size()) {
      std::size_t name_end = at, name_begin = at;
      // Names such as /F3 or cairo's /f-1-0.
      auto in_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
      while (name_begin > 0 && in_name(pdf[name_begin - 1])) --name_begin;
      if (name_begin > 0 && pdf[name_begin - 1] == '/') fonts[pdf.substr(name_begin, name_end - name_begin)] = base;
    }
  }
  return fonts;
}

// The runs of Type0 fonts that the content streams show, in order.
inline std::vector<Run> runs(const std::string& pdf) {
  const std::map<std::string, std::string> fonts = type0_fonts(pdf);
  std::vector<Run> out;
  for (const std::string& s : streams(pdf)) {
    if (s.find(" Tf") == std::string::npos) continue;
    std::string font;               // the BaseFont of the selected Type0 font, or empty
    std::vector<std::string> args;  // operands since the last operator
    std::vector<unsigned> hex;      // glyph ids of the operands' hex strings
    int dict = 0;
    for (std::size_t i = 0; i < s.size();) {
      const char c = s[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (s.compare(i, 2, "<<") == 0) {
        ++dict;
        i += 2;
      } else if (s.compare(i, 2, ">>") == 0) {
        --dict;
        i += 2;
      } else if (c == '<') {
        const std::size_t e = s.find('>', i);
        const std::string digits = s.substr(i + 1, e - i - 1);
        if (dict == 0)
          for (std::size_t k = 0; k + 4 <= digits.size(); k += 4)
            hex.push_back(std::stoul(digits.substr(k, 4), nullptr, 16));
        i = e + 1;
      } else if (c == '(') {
        int depth = 0;
        for (; i < s.size(); ++i) {
          if (s[i] == '\\') {
            ++i;
          } else if (s[i] == '(') {
            ++depth;
          } else if (s[i] == ')' && --depth == 0) {
            ++i;
            break;
          }
        }
        args.push_back("()");
      } else if (c == '[' || c == ']') {
        ++i;
      } else {
        std::size_t e = i + 1;
        while (e < s.size() && !std::isspace(static_cast<unsigned char>(s[e])) &&
               std::string("<>[]()/").find(s[e]) == std::string::npos)
          ++e;
        const std::string token = s.substr(i, e - i);
        i = e;
        if (token[0] == '/' || std::isdigit(static_cast<unsigned char>(token[0])) || token[0] == '-' ||
            token[0] == '.') {
          args.push_back(token);
          continue;
        }
        if (token == "Tf" && args.size() >= 2) {
          auto f = fonts.find(args[args.size() - 2].substr(1));
          font = f == fonts.end() ? "" : f->second;
        } else if ((token == "Tj" || token == "TJ") && !font.empty()) {
          out.push_back(Run{font, hex});
        }
        args.clear();
        hex.clear();
      }
    }
  }
  return out;
}

// A font as pdffonts lists it.
struct Font {
  std::string name, type, encoding;
  bool embedded = false, subset = false, unicode = false;
};

inline std::vector<Font> fonts(const std::string& path) {
  std::istringstream in(run("pdffonts " + quoted(path) + " 2>/dev/null"));
  std::vector<Font> out;
  std::string line;
  for (int n = 0; std::getline(in, line);) {
    if (++n <= 2) continue;  // the heading and its rule
    std::istringstream f(line);
    std::vector<std::string> cols;
    for (std::string c; f >> c;) cols.push_back(c);
    // name type... encoding emb sub uni object ID
    if (cols.size() < 8) continue;
    Font font;
    const std::size_t k = cols.size();
    font.name = cols[0];
    for (std::size_t i = 1; i + 6 < k; ++i) font.type += (i > 1 ? " " : "") + cols[i];
    font.encoding = cols[k - 6];
    font.embedded = cols[k - 5] == "yes";
    font.subset = cols[k - 4] == "yes";
    font.unicode = cols[k - 3] == "yes";
    out.push_back(font);
  }
  return out;
}

// The text of the pages as pdftotext gives it in reading order (right-to-left
// text in logical order), without the marks of direction it puts around it
// and the page breaks, ending in one line break.
inline std::string plain_text(const std::string& path) {
  std::string s = run("pdftotext " + quoted(path) + " - 2>/dev/null");
  for (const char* mark : {"\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\x8E", "\xE2\x80\x8F", "\f"}) {
    for (std::size_t at; (at = s.find(mark)) != std::string::npos;) s.erase(at, std::string(mark).size());
  }
  while (s.size() >= 2 && s.compare(s.size() - 2, 2, "\n\n") == 0) s.pop_back();
  return s;
}

// The glyph ids HarfBuzz gives a run of text in a font file, in the order
// they are drawn from left to right: what the page writer must have written.
inline std::vector<unsigned> harfbuzz(const std::string& font_file, const std::string& text) {
  hb_blob_t* blob = hb_blob_create_from_file(font_file.c_str());
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, text.c_str(), -1, 0, -1);
  hb_buffer_guess_segment_properties(buf);
  hb_shape(font, buf, nullptr, 0);
  unsigned n = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  std::vector<unsigned> ids;
  for (unsigned i = 0; i < n; ++i) ids.push_back(info[i].codepoint);
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return ids;
}

}  // namespace velmora::testing::pdf_glyphs
