#pragma once
// Running code in a child process that cannot write to root-owned folders
// (tests run as root, where permission bits stop nothing), for the tests of
// what happens when a file or folder cannot be written.
#include <functional>
#include <optional>
#include <string>

namespace velmora::testing {

// Runs `body` in a forked child that has dropped root (to uid/gid 65534
// when started as root) and hands back what it returned. std::nullopt when
// the privileges could not be dropped, and always where no process can be
// forked (Windows). Folders the child must reach have to be searchable by others.
std::optional<std::string> run_unprivileged(const std::function<std::string()>& body);

// Lets others search `path` (new temporary folders are private to their owner).
void open_for_search(const std::string& path);

}  // namespace velmora::testing
