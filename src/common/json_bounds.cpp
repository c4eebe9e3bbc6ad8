#include "common/json_bounds.h"

#include <string>
#include <utility>

namespace velmora {
namespace {

// A SAX handler that builds the value as nlohmann's own DOM parser does
// (a repeated key keeps its first place and takes the last value), keeping
// its open arrays and objects on a stack of its own. An array or object that
// would open below `max_depth` levels stops the parse or, when cutting, is
// skipped up to its end with null left in its place.
class BoundedBuilder {
 public:
  BoundedBuilder(Json& root, std::size_t max_depth, bool cut, bool throw_parse_errors)
      : root_(root), max_depth_(max_depth), cut_(cut), throw_parse_errors_(throw_parse_errors) {}

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool v) { return scalar(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return scalar(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return scalar(Json(v)); }
  bool string(Json::string_t& v) { return scalar(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return scalar(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& k) {
    if (skipping_ == 0) member_ = &(*open_.back())[k];
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    failed_ = true;
    if (throw_parse_errors_) throw e;
    return false;
  }

  bool too_deep() const { return too_deep_; }
  bool failed() const { return failed_; }
  const std::vector<std::size_t>& cut_elements() const { return cut_elements_; }

 private:
  // Puts `v` where the parse stands: the root, the next element of the open
  // array, or the value of the member whose key came last.
  Json* place(Json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      auto& elements = parent.get_ref<Json::array_t&>();
      elements.push_back(std::move(v));
      return &elements.back();
    }
    *member_ = std::move(v);
    return member_;
  }

  void count_top_level_element() {
    if (open_.size() == 1) ++top_level_elements_;
  }

  bool scalar(Json v) {
    if (skipping_ > 0) return true;
    count_top_level_element();
    place(std::move(v));
    return true;
  }

  bool open(Json::value_t type) {
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    count_top_level_element();
    if (open_.size() >= max_depth_) {
      too_deep_ = true;
      if (!cut_) return false;
      skipping_ = 1;
      if (!open_.empty() && root_.is_array()) {
        const std::size_t element = top_level_elements_ - 1;
        if (cut_elements_.empty() || cut_elements_.back() != element) cut_elements_.push_back(element);
      }
      place(Json(nullptr));
      return true;
    }
    open_.push_back(place(Json(type)));
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    open_.pop_back();
    return true;
  }

  Json& root_;
  const std::size_t max_depth_;
  const bool cut_;
  const bool throw_parse_errors_;
  std::vector<Json*> open_;  // the arrays and objects being filled, outermost first
  Json* member_ = nullptr;   // the member of the innermost open object whose key came last
  std::size_t skipping_ = 0;  // how many levels of a cut value are open
  std::size_t top_level_elements_ = 0;
  std::vector<std::size_t> cut_elements_;
  bool too_deep_ = false;
  bool failed_ = false;
};

}  // namespace

std::size_t json_depth(const Json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [v, above] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    const std::size_t depth = above + 1;
    if (depth > deepest) deepest = depth;
    for (const Json& child : *v)
      if (child.is_structured()) pending.emplace_back(&child, depth);
  }
  return deepest;
}

JsonTooDeep::JsonTooDeep(std::size_t max_depth)
    : Error("the JSON text nests deeper than " + std::to_string(max_depth) + " levels") {}

namespace {

// The value of the escape "\uXXXX" at `at`, or -1 when there is none.
long u_escape_at(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long value = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

std::string escape_lone_surrogates(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  // Inside strings a backslash always starts an escape; outside them the
  // text is not JSON anyway, with or without the change.
  for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
    const long unit = u_escape_at(text, at);
    if (unit < 0) {
      at += 2;  // "\\", "\n", ...: the escaped character is not the start of another
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = u_escape_at(text, at + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        at += 12;
        continue;
      }
    } else if (unit < 0xDC00 || unit > 0xDFFF) {
      at += 6;
      continue;
    }
    out.append(text.substr(copied, at - copied)).append("\\ufffd");
    at += 6;
    copied = at;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

Json parse_json_bounded(std::string_view raw, std::size_t max_depth) {
  const std::string text = escape_lone_surrogates(raw);
  Json root;
  BoundedBuilder builder(root, max_depth, /*cut=*/false, /*throw_parse_errors=*/true);
  Json::sax_parse(text.begin(), text.end(), &builder);
  if (builder.too_deep()) throw JsonTooDeep(max_depth);
  return root;
}

JsonCut parse_json_cut_sax(std::string_view text, std::size_t max_depth) {
  JsonCut result;
  BoundedBuilder builder(result.value, max_depth, /*cut=*/true, /*throw_parse_errors=*/false);
  Json::sax_parse(text.begin(), text.end(), &builder);
  if (builder.failed()) {
    result.value = Json(Json::value_t::discarded);
    return result;
  }
  result.cut = builder.too_deep();
  result.cut_elements = builder.cut_elements();
  return result;
}

}  // namespace velmora
