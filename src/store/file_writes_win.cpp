/*
 * Keeps the Writeback interface on Windows with calls that do nothing.
 */
#include "store/file_writes.h"

namespace velmora {

Writeback::Writeback(const std::string&) {}
Writeback::~Writeback() = default;
void Writeback::start() {}
void Writeback::finish() {}

}  // namespace velmora
