#include "support/unprivileged.h"

namespace velmora::testing {

// No fork and no setuid: the tests that need a process without the rights to
// a folder skip.
std::optional<std::string> run_unprivileged(const std::function<std::string()>&) { return std::nullopt; }

// Folders are searchable by their owner's processes already.
void open_for_search(const std::string&) {}

}  // namespace velmora::testing
