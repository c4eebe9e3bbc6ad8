#pragma once
// JSON text that arrives in pieces while it is being read: the page bridge
// takes a long text from the page a slice at a time, and the reader goes
// through each slice as soon as it is there instead of after the last one.
//
// One thread adds the pieces, another reads (parse_json_cut in
// json_bounds.h). The text is kept in one block made when the feed is, so
// that what the reader holds stays where it is as the text grows.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>

namespace velmora {

class JsonFeed {
 public:
  // Room for `capacity` bytes of text; throws std::bad_alloc when there is
  // not that much memory. The room is only reserved: it is used as the text
  // comes.
  explicit JsonFeed(std::size_t capacity);
  JsonFeed(const JsonFeed&) = delete;
  JsonFeed& operator=(const JsonFeed&) = delete;

  // Adds `piece` at the end of the text. A piece that does not fit
  // abandons the text and answers false. The text ends at its first NUL
  // byte, as a text read whole does: what comes after one is passed over.
  bool append(std::string_view piece);
  // The text is whole.
  void finish();
  // The text will never be whole: its read fails (it is not JSON). Once the
  // text is whole or abandoned, later pieces and calls change nothing.
  void abandon();

  // For the reader: the text's first byte.
  const char* data() const { return data_.get(); }
  // For the reader: waits until the text is longer than `known` bytes or
  // has ended, and answers how long it is; `ended` tells whether it has.
  std::size_t wait_beyond(std::size_t known, bool& ended);
  // Whether the text was abandoned.
  bool abandoned() const;
  // Whether the reader has read all there is and waits for more.
  bool reader_waiting() const;

 private:
  const std::unique_ptr<char[]> data_;
  const std::size_t capacity_;
  mutable std::mutex lock_;
  std::condition_variable grown_;
  std::size_t size_ = 0;
  bool ended_ = false;
  bool abandoned_ = false;
  bool waiting_ = false;
};

}  // namespace velmora
