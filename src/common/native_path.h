#pragma once
// Paths are UTF-8 text everywhere inside the program. The system's own form
// of a path (UTF-16 on Windows, plain bytes elsewhere) is reached only
// through these conversions, never through std::filesystem::path's narrow
// string constructor or path::string(), which on Windows go through the ANSI
// code page and garble every name outside it.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The path that the UTF-8 text `utf8` names.
std::filesystem::path utf8_path(std::string_view utf8);

// The UTF-8 text of a path, as utf8_path reads it back.
std::string path_utf8(const std::filesystem::path& p);

// UTF-8 to wide text: UTF-16 where wchar_t has 16 bits (Windows), UTF-32
// elsewhere. A byte that does not start a well-formed sequence becomes
// U+FFFD.
std::wstring utf8_to_wide(std::string_view utf8);

// Wide text back to UTF-8; a lone surrogate becomes U+FFFD.
std::string wide_to_utf8(std::wstring_view wide);

// std::fopen for a UTF-8 path: _wfopen on Windows.
std::FILE* open_file(const std::string& utf8, const char* mode);

// A name by which a library that opens files with fopen() and a char* path
// reaches the existing file or folder `utf8`: the path itself where paths are
// bytes; on Windows its ANSI code page form, or that of its short (8.3) name
// when the long name has characters outside the code page. Nothing when the
// system has no such name for it.
std::optional<std::string> narrow_library_path(const std::string& utf8);

}  // namespace velmora
