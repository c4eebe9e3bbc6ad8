/*
 * Collects text from one thread in a fixed block and hands it to a waiting reader in place. One
 * mutex guards the size and the flags; once ended_ is set the text no longer changes, which lets
 * the reader use it without the lock.
 */
#include "common/json_feed.h"

#include <cstring>

namespace velmora {

JsonFeed::JsonFeed(std::size_t capacity) : data_(new char[capacity + kPadding]), capacity_(capacity) {
  std::memset(data_.get(), 0, kPadding);
}

bool JsonFeed::append(std::string_view piece) {
  bool ended = false;
  {
    std::lock_guard guard(lock_);
    if (ended_) return !abandoned_;
    bool ends = false;
    if (const void* nul = std::memchr(piece.data(), 0, piece.size())) {
      piece = piece.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - piece.data()));
      ends = true;
    }
    // size_ never exceeds capacity_, so the subtraction cannot wrap. With capacity 10 and size 8,
    // a piece of 3 abandons the text.
    if (piece.size() > capacity_ - size_) {
      ended_ = abandoned_ = true;
    } else {
      std::memcpy(data_.get() + size_, piece.data(), piece.size());
      size_ += piece.size();
      // What follows the text so far is blank for whoever reads past its end.
      std::memset(data_.get() + size_, 0, kPadding);
      ended_ = ends;
    }
    ended = ended_;
  }
  if (ended) ended_signal_.notify_all();
  return !abandoned();
}

void JsonFeed::finish() {
  {
    std::lock_guard guard(lock_);
    // abandoned_ is left alone, so finishing an abandoned text does not revive it.
    ended_ = true;
  }
  ended_signal_.notify_all();
}

void JsonFeed::abandon() {
  {
    std::lock_guard guard(lock_);
    if (ended_) return;
    ended_ = abandoned_ = true;
  }
  ended_signal_.notify_all();
}

std::string_view JsonFeed::wait_for_end() {
  std::unique_lock guard(lock_);
  waiting_ = true;
  // The condition also covers a text that ended before the wait began. The view returned points
  // into data_, so the feed must outlive it.
  ended_signal_.wait(guard, [&] { return ended_; });
  waiting_ = false;
  if (abandoned_) return {};
  return std::string_view(data_.get(), size_);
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
