// parse_json_cut: simdjson parses the text (its DOM parser: the whole text
// checked at once, into a flat tape), and a copy from the tape into Json
// keeps this program's rules:
//
// - what Json::parse reads, and only that: a UTF-8 byte order mark skipped at
//   the very start, a NUL byte between tokens taken for the end of the text,
//   each lone surrogate's escape read as U+FFFD (written as \ufffd before
//   simdjson sees it), whole numbers unsigned when they are not negative and
//   signed when they are, a repeated key keeping its first place and its
//   last value;
// - arrays and objects that begin below `max_depth` levels are never built:
//   null stands in their place, and the elements of an outer array that held
//   one are named. simdjson refuses a text deeper than its parser's own
//   bound as a whole, so such a text is parsed again with a bound above its
//   nesting;
// - nothing here recurses on the depth of the input.
//
// simdjson refuses a whole number beyond 64 bits (Json reads it as a double)
// and reads "-0" as the whole number 0 (Json as a signed 0): a text with
// either is read by nlohmann's parser instead (parse_json_cut_sax).
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/json_bounds.h"
#include "common/json_feed.h"

namespace velmora {
namespace {

namespace dom = simdjson::dom;

static_assert(JsonFeed::kPadding >= simdjson::SIMDJSON_PADDING);

// Whether `text` holds "-0" as a whole number (or as something that looks
// like one inside a string: that only sends the text the slower way).
bool has_negative_zero(std::string_view text) {
  for (std::size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
    const char next = at + 2 < text.size() ? text[at + 2] : ' ';
    if (!(next >= '0' && next <= '9') && next != '.' && next != 'e' && next != 'E') return true;
  }
  return false;
}

// The number of arrays and objects that begin in `text`, at least: no text
// nests deeper.
std::size_t openings(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return c == '[' || c == '{'; }));
}

// The copy from simdjson's tape into a JsonCut, without recursion: the open
// arrays and objects are kept on a stack of frames.
class Copier {
 public:
  Copier(std::string_view text, std::size_t max_depth, JsonCut& out) : text_(text), max_depth_(max_depth), out_(out) {}

  // False when the text is to be read by nlohmann's parser instead.
  bool copy(dom::element root) {
    if (!begin(root, out_.value)) return false;
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      Level& level = levels_[frames_.size() - 1];
      if (frame.is_array) {
        if (frame.element == frame.elements_end) {
          close();
          continue;
        }
        const dom::element e = *frame.element;
        ++frame.element;
        if (frames_.size() == 1) ++top_level_elements_;
        level.elements.emplace_back();
        if (!begin(e, level.elements.back())) return false;
      } else {
        if (frame.member == frame.members_end) {
          close();
          continue;
        }
        const dom::key_value_pair member = *frame.member;
        ++frame.member;
        if (frames_.size() == 1) ++top_level_elements_;
        if (!begin(member.value, slot_for(level, member.key))) return false;
      }
    }
    return true;
  }

 private:
  // An array or object being built, read from the tape.
  struct Frame {
    Json* target = nullptr;  // where it goes once done
    bool is_array = false;
    dom::array::iterator element, elements_end;
    dom::object::iterator member, members_end;
  };
  // What the array or object at one depth holds so far. Its value is made
  // when it is done, with room for exactly what it holds; a level's vectors
  // are kept for the next array or object at the same depth.
  struct Level {
    std::vector<Json> elements;
    std::vector<std::pair<std::string, Json>> members;
    // Where each key stands in `members`, once there are too many to look
    // through one by one (a page could send an object of 100,000 keys).
    std::unordered_map<std::string, std::size_t> index;
  };

  static constexpr std::size_t kIndexedMembers = 32;

  // The value of the member `key` of the object being built, added at the
  // end when the key is new; a repeated key keeps its place.
  Json& slot_for(Level& level, std::string_view key) {
    auto& members = level.members;
    if (members.size() < kIndexedMembers) {
      for (auto& m : members)
        if (m.first == key) return m.second;
    } else {
      if (level.index.empty())
        for (std::size_t i = 0; i < members.size(); ++i) level.index.emplace(members[i].first, i);
      const auto [at, added] = level.index.emplace(std::string(key), members.size());
      if (!added) return members[at->second].second;
    }
    members.emplace_back(std::string(key), nullptr);
    return members.back().second;
  }

  // The innermost array or object is done: its value goes where it belongs.
  void close() {
    const Frame& frame = frames_.back();
    Level& level = levels_[frames_.size() - 1];
    Json value(frame.is_array ? Json::value_t::array : Json::value_t::object);
    if (frame.is_array) {
      auto& elements = value.get_ref<Json::array_t&>();
      elements.reserve(level.elements.size());
      for (Json& e : level.elements) elements.push_back(std::move(e));
      level.elements.clear();
    } else {
      auto& members = value.get_ref<Json::object_t&>();
      members.reserve(level.members.size());
      for (auto& m : level.members) members.emplace_back(std::move(m.first), std::move(m.second));
      level.members.clear();
      level.index.clear();
    }
    *frame.target = std::move(value);
    frames_.pop_back();
  }

  // Puts the value `e` into `slot`: a scalar at once, an array or object
  // once its frame is done, or null when it begins too deep. False when the
  // text is to be read by nlohmann's parser.
  bool begin(dom::element e, Json& slot) {
    switch (e.type()) {
      case dom::element_type::ARRAY:
      case dom::element_type::OBJECT: {
        if (frames_.size() >= max_depth_) {
          out_.cut = true;
          if (!frames_.empty() && frames_.front().is_array) {
            const std::size_t element = top_level_elements_ - 1;
            if (out_.cut_elements.empty() || out_.cut_elements.back() != element) out_.cut_elements.push_back(element);
          }
          slot = nullptr;
          return true;
        }
        Frame frame;
        frame.target = &slot;
        if (e.type() == dom::element_type::ARRAY) {
          const dom::array array(e.get_array().value_unsafe());
          frame.is_array = true;
          frame.element = array.begin();
          frame.elements_end = array.end();
        } else {
          const dom::object object(e.get_object().value_unsafe());
          frame.member = object.begin();
          frame.members_end = object.end();
        }
        if (levels_.size() == frames_.size()) levels_.emplace_back();
        frames_.push_back(std::move(frame));
        return true;
      }
      case dom::element_type::STRING:
        slot = Json::string_t(e.get_string().value_unsafe());
        return true;
      case dom::element_type::INT64: {
        const std::int64_t v = e.get_int64().value_unsafe();
        if (v < 0) {
          slot = static_cast<Json::number_integer_t>(v);
          return true;
        }
        if (v == 0) {
          if (!negative_zero_) negative_zero_ = has_negative_zero(text_);
          if (*negative_zero_) return false;
        }
        slot = static_cast<Json::number_unsigned_t>(v);
        return true;
      }
      case dom::element_type::UINT64:
        slot = static_cast<Json::number_unsigned_t>(e.get_uint64().value_unsafe());
        return true;
      case dom::element_type::DOUBLE:
        slot = static_cast<Json::number_float_t>(e.get_double().value_unsafe());
        return true;
      case dom::element_type::BOOL:
        slot = e.get_bool().value_unsafe();
        return true;
      case dom::element_type::NULL_VALUE:
        slot = nullptr;
        return true;
    }
    return true;
  }

  const std::string_view text_;
  const std::size_t max_depth_;
  JsonCut& out_;
  std::vector<Frame> frames_;  // the arrays and objects being built, outermost first
  std::vector<Level> levels_;  // what they hold so far
  std::size_t top_level_elements_ = 0;
  std::optional<bool> negative_zero_;  // whether the text holds "-0", once asked
};

// Texts up to this long are parsed by a parser kept by each thread.
constexpr std::size_t kShortText = std::size_t{256} << 10;

// The parser of longer texts, kept between reads: parsing a long text uses
// several times its length of the parser's memory, which a parser made for
// each read would take afresh from the system (and have zeroed) every time.
// A read that finds it busy uses a parser of its own.
// A text longer than kKeptUpTo is read with the same parser, whose memory is
// then given back, so that one huge call does not leave the program holding
// several times its size for good.
struct LongTextParser {
  static constexpr std::size_t kKeptUpTo = std::size_t{32} << 20;

  std::mutex lock;
  dom::parser parser;
  std::string copy;  // the text with room after it, when it has none of its own
  // What the parser and the copy hold, counted at four bytes of the
  // parser's for each byte of text it has room for.
  std::atomic<std::size_t> kept_bytes = 0;

  // After a read, with `lock` held.
  void done() {
    if (parser.capacity() > kKeptUpTo) {
      parser = dom::parser();
      std::string().swap(copy);
    }
    // An empty string's own small buffer is no memory kept.
    const std::size_t copy_bytes = copy.capacity() > std::string().capacity() ? copy.capacity() : 0;
    kept_bytes = 4 * parser.capacity() + copy_bytes;
  }
};
LongTextParser& long_text_parser() {
  static LongTextParser kept;
  return kept;
}

JsonCut not_json() {
  JsonCut result;
  result.value = Json(Json::value_t::discarded);
  return result;
}

// Reads `text` (the text proper: no byte order mark, nothing from a NUL
// on), `padded` when kPadding bytes after its end may be read; nothing when
// it is to be read by nlohmann's parser.
std::optional<JsonCut> read_with_simdjson(std::string_view text, bool padded, std::size_t max_depth) {
  const std::optional<std::string> escaped = escape_lone_surrogates_if_any(text);
  if (escaped) {
    text = *escaped;
    padded = escaped->capacity() - escaped->size() >= simdjson::SIMDJSON_PADDING;
  }
  const auto parse = [&](dom::parser& parser) {
    return parser.parse(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), !padded);
  };
  thread_local dom::parser kept_for_short_texts;
  std::optional<dom::parser> own;
  dom::parser* parser = &kept_for_short_texts;
  std::unique_lock<std::mutex> long_text_lock;
  // Runs LongTextParser::done once the read is over, before the lock goes.
  struct KeptAfterRead {
    explicit KeptAfterRead(LongTextParser* parser) : kept(parser) {}
    KeptAfterRead(const KeptAfterRead&) = delete;
    KeptAfterRead& operator=(const KeptAfterRead&) = delete;
    ~KeptAfterRead() { kept->done(); }
    LongTextParser* kept;
  };
  std::optional<KeptAfterRead> kept_after_read;
  if (text.size() > kShortText) {
    LongTextParser& kept = long_text_parser();
    long_text_lock = std::unique_lock(kept.lock, std::try_to_lock);
    if (long_text_lock.owns_lock()) {
      kept_after_read.emplace(&kept);
      parser = &kept.parser;
      if (!padded) {
        kept.copy.reserve(text.size() + simdjson::SIMDJSON_PADDING);
        kept.copy.assign(text);
        text = kept.copy;
        padded = true;
      }
    } else {
      parser = &own.emplace();
    }
  }
  dom::element root;
  simdjson::error_code error = parse(*parser).get(root);
  if (error == simdjson::DEPTH_ERROR) {
    // simdjson takes this depth for the most the text may nest.
    own.emplace();
    if (own->allocate(text.size(), openings(text) + 1) != simdjson::SUCCESS) throw std::bad_alloc();
    parser = &*own;
    error = parse(*parser).get(root);
  }
  if (error == simdjson::MEMALLOC) throw std::bad_alloc();
  if (error == simdjson::NUMBER_ERROR) return std::nullopt;  // perhaps a whole number beyond 64 bits
  if (error != simdjson::SUCCESS) return not_json();
  JsonCut result;
  if (!Copier(text, max_depth, result).copy(root)) return std::nullopt;
  return result;
}

// The text proper of `text`: without a leading byte order mark, up to its
// first NUL (Json::parse takes a NUL between tokens for the end of the
// text, and anywhere else refuses the text, as it refuses a text that ends
// there).
std::string_view text_proper(std::string_view text) {
  if (const void* nul = std::memchr(text.data(), 0, text.size()))
    text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

}  // namespace

std::size_t json_reader_kept_bytes() { return long_text_parser().kept_bytes; }

JsonCut parse_json_cut(std::string_view text, std::size_t max_depth) {
  if (std::optional<JsonCut> read = read_with_simdjson(text_proper(text), /*padded=*/false, max_depth))
    return std::move(*read);
  return parse_json_cut_sax(escape_lone_surrogates(text), max_depth);
}

JsonCut parse_json_cut(JsonFeed& feed, std::size_t max_depth) {
  const std::string_view text = feed.wait_for_end();
  if (feed.abandoned()) return not_json();
  if (std::optional<JsonCut> read = read_with_simdjson(text_proper(text), /*padded=*/true, max_depth))
    return std::move(*read);
  return parse_json_cut_sax(escape_lone_surrogates(text), max_depth);
}

}  // namespace velmora
