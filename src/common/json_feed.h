#pragma once
// JSON text that arrives in pieces: the page bridge takes a long text from
// the page a slice at a time, while a worker waits to read it.
//
// One thread adds the pieces, another reads (parse_json_cut in
// json_bounds.h) once the text is whole. The text is kept in one block made
// when the feed is, with room after its end that the reader may read past
// it, so that the text is read where it is.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>

namespace velmora {

class JsonFeed {
 public:
  // Bytes after the text's end that the reader may read (and not use).
  static constexpr std::size_t kPadding = 64;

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

  // For the reader: waits until the text has ended and answers it, kPadding
  // readable bytes after its end; empty when it was abandoned.
  std::string_view wait_for_end();
  // Whether the text was abandoned.
  bool abandoned() const;
  // Whether the reader waits for the text.
  bool reader_waiting() const;

 private:
  const std::unique_ptr<char[]> data_;
  const std::size_t capacity_;
  mutable std::mutex lock_;
  std::condition_variable ended_signal_;
  std::size_t size_ = 0;
  bool ended_ = false;
  bool abandoned_ = false;
  bool waiting_ = false;
};

}  // namespace velmora
