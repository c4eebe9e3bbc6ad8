/*
 * Passes text from one thread to another through a fixed block: bytes are copied in before the
 * length grows under the lock, and never rewritten, so the reader can use them unlocked.
 */
#include "common/json_feed.h"

#include <cstring>

namespace velmora {

JsonFeed::JsonFeed(std::size_t capacity) : data_(new char[capacity > 0 ? capacity : 1]), capacity_(capacity) {}

bool JsonFeed::append(std::string_view piece) {
  {
    std::lock_guard guard(lock_);
    if (ended_) return !abandoned_;
    bool ends = false;
    if (const void* nul = std::memchr(piece.data(), 0, piece.size())) {
      piece = piece.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - piece.data()));
      ends = true;
    }
    // Subtracting cannot wrap, as size_ never exceeds capacity_; with capacity 10 and size 8, a
    // piece of 3 bytes abandons the text.
    if (piece.size() > capacity_ - size_) {
      ended_ = abandoned_ = true;
    } else {
      std::memcpy(data_.get() + size_, piece.data(), piece.size());
      size_ += piece.size();
      ended_ = ends;
    }
  }
  grown_.notify_all();
  return !abandoned();
}

void JsonFeed::finish() {
  {
    std::lock_guard guard(lock_);
    ended_ = true;
  }
  grown_.notify_all();
}

void JsonFeed::abandon() {
  {
    std::lock_guard guard(lock_);
    if (ended_) return;
    ended_ = abandoned_ = true;
  }
  grown_.notify_all();
}

std::size_t JsonFeed::wait_beyond(std::size_t known, bool& ended) {
  std::unique_lock guard(lock_);
  waiting_ = true;
  // The predicate also covers text or an end that came before the wait, and spurious wake-ups.
  grown_.wait(guard, [&] { return size_ > known || ended_; });
  waiting_ = false;
  ended = ended_;
  return size_;
}

bool JsonFeed::reader_waiting() const {
  std::lock_guard guard(lock_);
  return waiting_;
}

bool JsonFeed::abandoned() const {
  std::lock_guard guard(lock_);
  return abandoned_;
}

}  // namespace velmora
