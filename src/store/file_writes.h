#pragma once
// What writing the store's copies to disk needs from the operating system
// (file_writes_posix.cpp, file_writes_win.cpp).
#include <cstdio>
#include <memory>
#include <string>

namespace velmora {

// Has the kernel write the copy's pages to disk as the copy goes, so that
// the flush before its rename has little left to do: one flush of the whole
// copy at the end holds up the desk's own flushes (each booking's commit) on
// the same disk for as long as it takes, which grows with the register.
// Only Linux offers this; elsewhere the system's own writing back has to do
// and both calls do nothing.
class Writeback {
 public:
  explicit Writeback(const std::string& path);
  ~Writeback();
  Writeback(const Writeback&) = delete;
  Writeback& operator=(const Writeback&) = delete;

  // Waits until what the last call started is written, then starts writing
  // what has been written since. Called between the steps of a copy (with
  // the store lock released), it keeps the copy's unwritten pages to about
  // one step: with more, the kernel holds up the copy's next write (dirty
  // page throttling) while that step holds the store lock, and every
  // booking waits with it.
  void start();
  // Waits until all of it is written.
  void finish();

 private:
  int fd_ = -1;
};

}  // namespace velmora
