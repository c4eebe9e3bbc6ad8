#pragma once
// Building the store's record objects: their keys are fixed and distinct, and
// each is set once, so members are appended without the search for an
// existing key that operator[] makes.
#include <cstddef>
#include <utility>

#include "common/json.h"

namespace velmora::records {

// An object that will get `n` members, each set once.
inline Json record(std::size_t n) {
  Json r(Json::value_t::object);
  r.get_ref<Json::object_t&>().reserve(n);
  return r;
}

// Appends a member known to be new.
inline void set(Json& r, const char* key, Json value) {
  r.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
}

}  // namespace velmora::records
