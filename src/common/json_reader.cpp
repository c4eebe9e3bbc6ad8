// parse_json_cut: a reader of its own rather than nlohmann's parser. The page
// sends tens of megabytes at once (a workbook's rows), and nlohmann's lexer
// copies every token into a buffer of its own before a handler sees it, then
// the handler copies it again into the value. This reader goes over the text
// once, builds the value in place and keeps its open arrays and objects on a
// stack of its own, so nothing here recurses on the depth of the input.
//
// What it reads, and how, is exactly what Json::parse reads once a lone
// surrogate's escape is written as \ufffd (the unit tests and the bridge
// decoder's fuzz target compare the two): the same grammar, a UTF-8 byte
// order mark skipped at the very start, text that must be valid UTF-8, \u
// escapes with surrogate pairs and a lone half of a pair read as U+FFFD,
// whole numbers as unsigned when they are not negative and as signed when
// they are, each only while it fits (otherwise a floating-point number), a
// number too large for a double refused, and a repeated key keeping its first
// place and its last value; and, as there, a NUL byte between tokens ends
// the text.
//
// A long text's large arrays may be read on several threads (JsonSplit): the
// reader goes through such an array's elements only finding where each ends,
// hands runs of them to helper threads, each of which reads its run with a
// reader of its own, and puts the runs' elements in place when the array
// closes. Where the text is JSON, that finding is exact (strings, escapes and
// brackets are followed); where it is not, a run or the rest of the text is
// not JSON either, so the verdict is the same.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "common/json_bounds.h"
#include "common/json_feed.h"
#include "common/utf8.h"

namespace velmora {
namespace {

// Whether `c` may stand between tokens.
inline bool is_space(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit, or -1.
inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes in `word` is a quote or a backslash.
inline bool has_quote_or_backslash(std::uint64_t word) {
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  return (has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\'))) != 0;
}

// Whether any of the eight bytes in `word` ends a plain run of a string: a
// quote, a backslash, a control character or a byte of a multi-byte sequence.
inline bool has_special_byte(std::uint64_t word) {
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
  return ((word & kHighs) | below_space) != 0 || has_quote_or_backslash(word);
}

// What finding an element's end looks for in each byte: 1 a quote, 2 an
// opening bracket, 3 a closing one.
constexpr std::array<unsigned char, 256> kStructure = [] {
  std::array<unsigned char, 256> table{};
  table['"'] = 1;
  table['['] = table['{'] = 2;
  table[']'] = table['}'] = 3;
  return table;
}();

// A run of an array's elements, as the text of one or more elements with the
// commas between them, read by a helper (or by the reader, when no helper
// has begun it by the time the array closes).
struct Run {
  std::string_view text;
  std::size_t max_depth = 0;    // for the run's elements, counted as elements of an array at depth 1
  std::size_t first_index = 0;  // in an array that is the whole text: the place of the run's first element
  // What the read of the run gave.
  std::vector<Json> elements;
  std::vector<std::size_t> cut_elements;  // places within the run
  bool cut = false;
  bool read = false;           // whether the run is JSON
  std::exception_ptr failure;  // what the read threw (out of memory)
  enum class State { kWaiting, kReading, kDone } state = State::kWaiting;
};

void read_run(Run& run);

// The helper threads of one read, started as runs come; on leaving, runs not
// yet begun are passed over and the threads are joined.
class RunPool {
 public:
  explicit RunPool(std::size_t helpers) : helpers_(helpers) {}
  RunPool(const RunPool&) = delete;
  RunPool& operator=(const RunPool&) = delete;
  ~RunPool() {
    {
      std::lock_guard guard(lock_);
      leaving_ = true;
    }
    waiting_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void add(std::shared_ptr<Run> run) {
    {
      std::lock_guard guard(lock_);
      queue_.push_back(std::move(run));
      if (threads_.size() < helpers_) {
        try {
          threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
          helpers_ = threads_.size();  // no more threads: the reader reads what is left
        }
      }
    }
    waiting_.notify_one();
  }

  // Waits for `run` to be read, reading it here when no helper has begun it.
  void wait(Run& run) {
    std::unique_lock guard(lock_);
    if (run.state == Run::State::kWaiting) {
      run.state = Run::State::kReading;
      guard.unlock();
      read_run(run);
      guard.lock();
      run.state = Run::State::kDone;
      return;
    }
    done_.wait(guard, [&] { return run.state == Run::State::kDone; });
  }

 private:
  void serve() {
    std::unique_lock guard(lock_);
    for (;;) {
      waiting_.wait(guard, [&] { return leaving_ || !queue_.empty(); });
      if (leaving_) return;
      const std::shared_ptr<Run> run = std::move(queue_.front());
      queue_.pop_front();
      if (run->state != Run::State::kWaiting) continue;
      run->state = Run::State::kReading;
      guard.unlock();
      read_run(*run);
      guard.lock();
      run->state = Run::State::kDone;
      done_.notify_all();
    }
  }

  std::size_t helpers_;
  std::mutex lock_;
  std::condition_variable waiting_;  // for the helpers: a run is queued, or the read is over
  std::condition_variable done_;     // for the reader: a run has been read
  std::deque<std::shared_ptr<Run>> queue_;
  std::vector<std::thread> threads_;
  bool leaving_ = false;
};

class Reader {
 public:
  Reader(std::string_view text, std::size_t max_depth, JsonCut& out)
      : begin_(reinterpret_cast<const unsigned char*>(text.data())),
        p_(begin_),
        end_(p_ + text.size()),
        max_depth_(max_depth),
        out_(out),
        direct_through_(begin_) {}
  // Over a text still arriving: the read waits for each piece.
  Reader(JsonFeed& feed, std::size_t max_depth, JsonCut& out)
      : begin_(reinterpret_cast<const unsigned char*>(feed.data())),
        p_(begin_),
        end_(begin_),
        feed_(&feed),
        max_depth_(max_depth),
        out_(out),
        direct_through_(begin_) {}

  // Large arrays are split as `split` says, their runs read by `pool`.
  void split_with(const JsonSplit& split, RunPool& pool) {
    if (split.helpers == 0 || split.array_depth == 0) return;
    split_ = &split;
    pool_ = &pool;
  }

  // Reads the whole text into `out`; false when it is not JSON.
  bool read() {
    if (!sequence_ && have(1) && *p_ == 0xEF) {
      if (!have(3) || p_[1] != 0xBB || p_[2] != 0xBF) return false;
      p_ += 3;
    }
    for (;;) {
      // A value is due.
      skip_space();
      if (!have(1)) return false;
      bool array_ended = false;
      if (splits_here()) {
        array_ended = split_elements();
        if (!have(1)) return false;
      }
      if (!array_ended) {
        switch (*p_) {
          case '[':
            ++p_;
            open(Json::value_t::array);
            skip_space();
            if (have(1) && *p_ == ']') {
              ++p_;
              if (!close()) return false;
              break;
            }
            continue;
          case '{':
            ++p_;
            open(Json::value_t::object);
            skip_space();
            if (have(1) && *p_ == '}') {
              ++p_;
              if (!close()) return false;
              break;
            }
            if (!read_key()) return false;
            continue;
          case '"': {
            ++p_;
            if (building()) {
              std::string text;
              if (!read_string(text)) return false;
              scalar(Json(std::move(text)));
            } else {
              scratch_.clear();
              if (!read_string(scratch_)) return false;
            }
            break;
          }
          case 't':
            if (!literal("true")) return false;
            scalar(Json(true));
            break;
          case 'f':
            if (!literal("false")) return false;
            scalar(Json(false));
            break;
          case 'n':
            if (!literal("null")) return false;
            scalar(Json(nullptr));
            break;
          default:
            if (!read_number()) return false;
            break;
        }
      }
      // A value has ended: what comes after it in the array or object that
      // holds it, or the end of the text.
      for (;;) {
        skip_space();
        if (kinds_.empty()) return !have(1);
        if (sequence_ && kinds_.size() == 1) {
          // A run: its elements, with commas between them, up to its end.
          if (!have(1)) return true;
          if (*p_++ != ',') return false;
          break;
        }
        if (!have(1)) return false;
        const unsigned char c = *p_++;
        if (kinds_.back() == Json::value_t::array) {
          if (c == ',') break;
          if (c != ']') return false;
        } else {
          if (c == ',') {
            skip_space();
            if (!read_key()) return false;
            break;
          }
          if (c != '}') return false;
        }
        if (!close()) return false;
      }
    }
  }

  // Reads a run of an array's elements (with the commas between them, up to
  // the end of the text) into `elements`; false when it is not that.
  bool read_run(std::vector<Json>& elements) {
    sequence_ = true;
    kinds_.push_back(Json::value_t::array);
    levels_.emplace_back();
    built_ = 1;
    if (!read()) return false;
    elements = std::move(levels_.front().elements);
    return true;
  }

  std::vector<std::size_t> cut_elements() const {
    // Runs put their cuts in when their array closes, after later elements
    // may have put theirs.
    std::vector<std::size_t> cuts = cut_elements_;
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
  }
  bool cut() const { return cut_; }

 private:
  // What an array or object being built holds so far. Its value is made only
  // when it closes, with room for exactly what it holds: growing the
  // value's own vector one member at a time costs a copy of every key at
  // each step. A level's vectors are kept for the next array or object at
  // the same depth.
  struct Level {
    std::vector<Json> elements;
    std::vector<std::pair<std::string, Json>> members;
    std::size_t member = 0;  // the member whose key came last
    // Where each key stands in `members`, once there are too many to look
    // through one by one (a page could send an object of 100,000 keys).
    std::unordered_map<std::string, std::size_t> index;
    // Runs of an array's elements handed to helpers, each with the place in
    // `elements` before which its elements go.
    std::vector<std::pair<std::size_t, std::shared_ptr<Run>>> runs;
  };

  static constexpr std::size_t kIndexedMembers = 32;

  bool building() const { return kinds_.size() == built_; }

  // Whether `n` more bytes of the text are there, once those still to come
  // (over a feed) have been waited for.
  bool have(std::size_t n) {
    while (static_cast<std::size_t>(end_ - p_) < n)
      if (!more()) return false;
    return true;
  }

  // Waits for more of a text still arriving; false once it has all come.
  bool more() {
    if (!feed_) return false;
    bool ended = false;
    const std::size_t size = feed_->wait_beyond(static_cast<std::size_t>(end_ - begin_), ended);
    const unsigned char* end = begin_ + size;
    const bool grown = end != end_;
    end_ = end;
    return grown;
  }

  void skip_space() { skip_blanks(p_); }

  bool literal(std::string_view word) {
    if (!have(word.size()) || std::memcmp(p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }

  // Puts `v` where the read stands: the root, the next element of the open
  // array, or the value of the member whose key came last.
  void place(Json v) {
    if (built_ == 0) {
      out_.value = std::move(v);
      return;
    }
    Level& level = levels_[built_ - 1];
    if (kinds_[built_ - 1] == Json::value_t::array)
      level.elements.push_back(std::move(v));
    else
      level.members[level.member].second = std::move(v);
  }

  void count_top_level_element() {
    if (built_ == 1) ++top_level_elements_;
  }

  void scalar(Json v) {
    if (!building()) return;
    count_top_level_element();
    place(std::move(v));
  }

  // An array or object begins. Below `max_depth` levels it is never built:
  // null stands in its place and its text is only checked.
  void open(Json::value_t type) {
    if (building()) {
      count_top_level_element();
      if (built_ >= max_depth_) {
        cut_ = true;
        if (built_ > 0 && kinds_.front() == Json::value_t::array) {
          const std::size_t element = top_level_elements_ - 1;
          if (cut_elements_.empty() || cut_elements_.back() != element) cut_elements_.push_back(element);
        }
        place(Json(nullptr));
      } else {
        if (levels_.size() == built_) levels_.emplace_back();
        ++built_;
      }
    }
    kinds_.push_back(type);
  }

  // An array or object ends; false when a run of its elements is not JSON.
  bool close() {
    const Json::value_t type = kinds_.back();
    if (building()) {
      Level& level = levels_[built_ - 1];
      Json value(type);
      if (type == Json::value_t::array) {
        auto& elements = value.get_ref<Json::array_t&>();
        if (!level.runs.empty()) {
          if (!take_runs(level, elements)) return false;
        } else {
          elements.reserve(level.elements.size());
          for (Json& e : level.elements) elements.push_back(std::move(e));
        }
        level.elements.clear();
      } else {
        auto& members = value.get_ref<Json::object_t&>();
        members.reserve(level.members.size());
        for (auto& m : level.members) members.emplace_back(std::move(m.first), std::move(m.second));
        level.members.clear();
        level.index.clear();
      }
      --built_;
      place(std::move(value));
    }
    kinds_.pop_back();
    return true;
  }

  // The elements of the array of `level` into `elements`, its runs' in their
  // places, once the runs have been read; false when one is not JSON.
  bool take_runs(Level& level, Json::array_t& elements) {
    std::size_t total = level.elements.size();
    for (auto& [place, run] : level.runs) {
      pool_->wait(*run);
      if (run->failure) std::rethrow_exception(run->failure);
      if (!run->read) return false;
      total += run->elements.size();
    }
    elements.reserve(total);
    std::size_t next = 0;
    for (auto& [place, run] : level.runs) {
      for (; next < place; ++next) elements.push_back(std::move(level.elements[next]));
      for (Json& e : run->elements) elements.push_back(std::move(e));
      std::vector<Json>().swap(run->elements);
      if (run->cut) {
        cut_ = true;
        if (kinds_.front() == Json::value_t::array) {
          if (built_ == 1)
            for (std::size_t e : run->cut_elements) cut_elements_.push_back(run->first_index + e);
          else
            cut_elements_.push_back(top_level_elements_ - 1);
        }
      }
    }
    for (; next < level.elements.size(); ++next) elements.push_back(std::move(level.elements[next]));
    level.runs.clear();
    return true;
  }

  // Whether the value due is an element of an array to split.
  bool splits_here() const {
    return pool_ && p_ > direct_through_ && building() && built_ > 0 && built_ <= split_->array_depth &&
           kinds_.back() == Json::value_t::array;
  }

  // From the element due on, finds where each element of the innermost
  // array ends and hands runs of them to the helpers. True when it has
  // handed out every element left, the read standing at the array's closing
  // bracket; false when the read is to go on here with the element due, the
  // elements before `direct_through_` read here too: those of a run too
  // short to hand out, an element too long for one, or text that is not an
  // element at all.
  bool split_elements() {
    const unsigned char* const start = p_;
    const unsigned char* first = p_;  // the first element not handed out
    const unsigned char* last_end = p_;
    std::size_t count = 0;  // elements from `first` on
    bool handed = false;
    const unsigned char* q = p_;
    const auto stop = [&](const unsigned char* at) {
      if (!handed) {
        p_ = start;
      } else {
        if (count > 0) hand_out(first, last_end, count);
        p_ = at;
      }
      direct_through_ = at;
      return false;
    };
    for (;;) {
      const unsigned char* const element = q;
      if (!find_value_end(q)) return stop(element);
      const unsigned char* const element_end = q;
      if (!skip_blanks(q)) return stop(element);
      if (*q == ',') {
        ++count;
        last_end = element_end;
        ++q;
        if (!skip_blanks(q)) return stop(q);
        if (static_cast<std::size_t>(q - first) >= split_->run_bytes) {
          hand_out(first, last_end, count);
          handed = true;
          first = q;
          count = 0;
        }
        continue;
      }
      if (*q != ']') return stop(element);
      if (!handed) return stop(q);
      hand_out(first, element_end, count + 1);
      p_ = q;
      return true;
    }
  }

  void hand_out(const unsigned char* first, const unsigned char* last, std::size_t count) {
    auto run = std::make_shared<Run>();
    run->text = std::string_view(reinterpret_cast<const char*>(first), static_cast<std::size_t>(last - first));
    run->max_depth = max_depth_ - built_ + 1;
    if (built_ == 1) {
      run->first_index = top_level_elements_;
      top_level_elements_ += count;
    }
    Level& level = levels_[built_ - 1];
    level.runs.emplace_back(level.elements.size(), run);
    pool_->add(std::move(run));
  }

  // Whether the text ends at `q`, once what is still to come (over a feed)
  // has been waited for.
  bool at_end(const unsigned char* q) { return q == end_ && !more(); }

  // Moves `q` past blanks; false when the text ends first.
  bool skip_blanks(const unsigned char*& q) {
    for (;; ++q) {
      if (at_end(q)) return false;
      if (!is_space(*q)) return true;
    }
  }

  // Moves `q` from a value's first byte to just after its end, following
  // strings and brackets only; false when the value is longer than
  // split_->element_bytes, the text ends first or it does not begin as a
  // value.
  bool find_value_end(const unsigned char*& q) {
    const unsigned char* const start = q;
    const std::size_t limit = split_->element_bytes;
    std::size_t depth = 0;
    for (;;) {
      if (at_end(q)) return false;
      switch (kStructure[*q]) {
        case 1:
          ++q;
          if (!find_string_end(q, start, limit)) return false;
          if (depth == 0) return true;
          break;
        case 2:
          ++depth;
          ++q;
          break;
        case 3:
          if (depth == 0) return false;
          ++q;
          if (--depth == 0) return true;
          break;
        default:
          if (depth == 0) {
            // A number or a word: up to a blank or the next structural byte.
            for (;;) {
              if (at_end(q)) break;
              if (is_space(*q) || *q == ',' || kStructure[*q] != 0) break;
              if (static_cast<std::size_t>(++q - start) > limit) return false;
            }
            return q != start;
          }
          ++q;
          break;
      }
      if (static_cast<std::size_t>(q - start) > limit) return false;
    }
  }

  // Moves `q` from inside a string to just after its closing quote.
  bool find_string_end(const unsigned char*& q, const unsigned char* start, std::size_t limit) {
    for (;;) {
      while (end_ - q >= 8) {
        std::uint64_t word;
        std::memcpy(&word, q, 8);
        if (has_quote_or_backslash(word)) break;
        q += 8;
      }
      if (static_cast<std::size_t>(q - start) > limit) return false;
      if (at_end(q)) return false;
      const unsigned char c = *q++;
      if (c == '"') return true;
      if (c == '\\') {
        if (at_end(q)) return false;
        ++q;
      }
    }
  }

  // A member's key and its colon, at the key's opening quote.
  bool read_key() {
    if (!have(1) || *p_ != '"') return false;
    ++p_;
    scratch_.clear();
    if (!read_string(scratch_)) return false;
    skip_space();
    if (!have(1) || *p_ != ':') return false;
    ++p_;
    if (building()) select_member(scratch_);
    return true;
  }

  // Makes `key` the member of the innermost open object that the next value
  // goes to, added at the end when it is new.
  void select_member(const std::string& key) {
    Level& level = levels_[built_ - 1];
    auto& members = level.members;
    if (members.size() < kIndexedMembers) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == key) {
          level.member = i;
          return;
        }
      }
    } else {
      if (level.index.empty())
        for (std::size_t i = 0; i < members.size(); ++i) level.index.emplace(members[i].first, i);
      const auto [at, added] = level.index.emplace(key, members.size());
      if (!added) {
        level.member = at->second;
        return;
      }
    }
    level.member = members.size();
    members.emplace_back(key, nullptr);
  }

  // The rest of a string after its opening quote, appended to `out`.
  bool read_string(std::string& out) {
    for (;;) {
      const unsigned char* run = p_;
      while (end_ - p_ >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p_, 8);
        if (has_special_byte(word)) break;
        p_ += 8;
      }
      while (p_ < end_ && *p_ >= 0x20 && *p_ < 0x80 && *p_ != '"' && *p_ != '\\') ++p_;
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
      if (p_ == end_) {
        if (!more()) return false;
        continue;
      }
      const unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        have(4);  // a sequence's bytes may come in the next piece
        const Utf8Step step = utf8_decode_fast(
            std::string_view(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(end_ - p_)), 0);
        if (!step.valid) return false;
        out.append(reinterpret_cast<const char*>(p_), step.length);
        p_ += step.length;
        continue;
      }
      ++p_;  // the backslash
      if (!have(1)) return false;
      switch (*p_++) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t code_point = 0;
          if (!read_hex4(code_point)) return false;
          if (code_point >= 0xD800 && code_point <= 0xDBFF) {
            // A pair only when a low half's escape follows at once; what
            // follows otherwise is read on its own.
            std::uint32_t low = 0;
            if (have(6) && p_[0] == '\\' && p_[1] == 'u' && peek_hex4(p_ + 2, low) && low >= 0xDC00 &&
                low <= 0xDFFF) {
              p_ += 6;
              code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
            } else {
              code_point = kReplacementCharacter;
            }
          } else if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
            code_point = kReplacementCharacter;  // a low half alone
          }
          append_utf8(out, static_cast<char32_t>(code_point));
          break;
        }
        default:
          return false;
      }
    }
  }

  bool read_hex4(std::uint32_t& value) {
    if (!have(4) || !peek_hex4(p_, value)) return false;
    p_ += 4;
    return true;
  }

  // The four hexadecimal digits at `at` (which must be there) as a number.
  static bool peek_hex4(const unsigned char* at, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(at[i]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  bool read_number() {
    const unsigned char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (!have(1)) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (have(1) && is_digit(*p_)) ++p_;
    } else {
      return false;
    }
    const unsigned char* integer_end = p_;
    bool fraction_or_exponent = false;
    if (have(1) && *p_ == '.') {
      ++p_;
      if (!have(1) || !is_digit(*p_)) return false;
      while (have(1) && is_digit(*p_)) ++p_;
      fraction_or_exponent = true;
    }
    if (have(1) && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (have(1) && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!have(1) || !is_digit(*p_)) return false;
      while (have(1) && is_digit(*p_)) ++p_;
      fraction_or_exponent = true;
    }
    if (!fraction_or_exponent) {
      // Whole: unsigned, or signed when negative, while it fits.
      std::uint64_t magnitude = 0;
      bool fits = true;
      for (const unsigned char* d = start + (negative ? 1 : 0); d < integer_end; ++d) {
        const std::uint64_t digit = *d - '0';
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
          fits = false;
          break;
        }
        magnitude = magnitude * 10 + digit;
      }
      if (fits && !negative) {
        scalar(Json(static_cast<Json::number_unsigned_t>(magnitude)));
        return true;
      }
      constexpr std::uint64_t kMostNegative = std::uint64_t{1} << 63;
      if (fits && magnitude <= kMostNegative) {
        const auto value = magnitude == kMostNegative ? std::numeric_limits<std::int64_t>::min()
                                                      : -static_cast<std::int64_t>(magnitude);
        scalar(Json(static_cast<Json::number_integer_t>(value)));
        return true;
      }
    }
    double value = 0;
    if (!to_double(reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(p_), value)) return false;
    scalar(Json(static_cast<Json::number_float_t>(value)));
    return true;
  }

  // The nearest double to the number in [first, last), as strtod gives it;
  // false when it is too large for a double.
  bool to_double(const char* first, const char* last, double& value) {
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc() && ptr == last) return std::isfinite(value);
    // Beyond a double's range either way: strtod says whether it is too small
    // (zero or a subnormal, accepted) or too large (refused). It reads the
    // decimal point of the locale in force, so the text's point becomes that.
    scratch_.assign(first, last);
    const char point = *std::localeconv()->decimal_point;
    for (char& ch : scratch_)
      if (ch == '.') ch = point;
    value = std::strtod(scratch_.c_str(), nullptr);
    return std::isfinite(value);
  }

  const unsigned char* const begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  JsonFeed* const feed_ = nullptr;  // the text's source while it is still arriving
  const std::size_t max_depth_;
  JsonCut& out_;
  std::vector<Json::value_t> kinds_;  // every array and object open in the text, outermost first
  std::size_t built_ = 0;             // how many of them, the outermost, are being built
  std::vector<Level> levels_;         // what those hold so far, outermost first
  std::string scratch_;               // a key, or text that is checked but not kept
  std::size_t top_level_elements_ = 0;
  std::vector<std::size_t> cut_elements_;
  bool cut_ = false;
  bool sequence_ = false;                  // reading a run (read_run)
  const JsonSplit* split_ = nullptr;       // how large arrays are split, if they are
  RunPool* pool_ = nullptr;                // who reads their runs
  const unsigned char* direct_through_;   // values that begin up to here are read here, not split
};

void read_run(Run& run) {
  try {
    JsonCut unused;
    Reader reader(run.text, run.max_depth, unused);
    run.read = reader.read_run(run.elements);
    run.cut = reader.cut();
    run.cut_elements = reader.cut_elements();
  } catch (...) {
    run.failure = std::current_exception();
  }
}

}  // namespace

namespace {

// What `reader` read into `result`, once `read` tells whether it was JSON.
JsonCut finish_read(const Reader& reader, JsonCut result, bool read) {
  if (!read) {
    result = JsonCut{};
    result.value = Json(Json::value_t::discarded);
    return result;
  }
  result.cut = reader.cut();
  result.cut_elements = reader.cut_elements();
  return result;
}

}  // namespace

JsonCut parse_json_cut(std::string_view text, std::size_t max_depth) {
  return parse_json_cut(text, max_depth, JsonSplit{});
}

JsonCut parse_json_cut(std::string_view text, std::size_t max_depth, const JsonSplit& split) {
  // nlohmann's lexer takes a NUL byte between tokens for the end of the
  // text. Anywhere else (in a string, a literal, an escape) it refuses the
  // text, as this reader does for text that ends there: so the text is read
  // up to its first NUL.
  if (const void* nul = std::memchr(text.data(), 0, text.size()))
    text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
  RunPool pool(split.helpers);
  JsonCut result;
  Reader reader(text, max_depth, result);
  reader.split_with(split, pool);
  const bool read = reader.read();
  return finish_read(reader, std::move(result), read);
}

JsonCut parse_json_cut(JsonFeed& feed, std::size_t max_depth, const JsonSplit& split) {
  RunPool pool(split.helpers);
  JsonCut result;
  Reader reader(feed, max_depth, result);
  reader.split_with(split, pool);
  // A read that succeeds has waited for the text's end (what follows the
  // value must be blanks); one that fails leaves the rest unread.
  const bool read = reader.read() && !feed.abandoned();
  return finish_read(reader, std::move(result), read);
}

}  // namespace velmora
