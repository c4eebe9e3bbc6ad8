#include <filesystem>

#include "store/file_writes.h"

namespace velmora {

// The wide name: the narrow one would be read in the ANSI code page.
std::FILE* open_for_writing(const std::string& path) {
  return _wfopen(std::filesystem::u8path(path).c_str(), L"wb");
}

Writeback::Writeback(const std::string&) {}
Writeback::~Writeback() = default;
void Writeback::start() {}
void Writeback::finish() {}

}  // namespace velmora
