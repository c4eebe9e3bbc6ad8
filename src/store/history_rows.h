#pragma once
// The rows of get_history as they are read from either engine, one booking
// at a time, and the two forms of its answer: the array of records, or the
// JSON text that array dumps to, written straight from the rows (a history
// of ten years is a million rows: as records it would take several times
// the memory of its text).
#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "common/json.h"
#include "common/json_answer.h"

namespace velmora {

// The members of one row of get_history's answer, in their order.
inline constexpr std::array<const char*, 11> kHistoryKeys = {
    "phid", "date", "name", "fathername", "age", "gender", "address", "mob", "drname", "btype", "fee"};

// Where an engine puts the rows of get_history, in the answer's order: each
// the values of kHistoryKeys, as stored, which add may take.
class HistoryRows {
 public:
  virtual ~HistoryRows() = default;
  virtual void add(std::array<Json, kHistoryKeys.size()>& values) = 0;
};

// The rows as an array of records.
class HistoryRecords : public HistoryRows {
 public:
  void add(std::array<Json, kHistoryKeys.size()>& values) override;
  Json take() { return std::move(rows_); }

 private:
  Json rows_ = Json::array();
};

// The rows as the JSON text their array of records dumps to, byte for byte
// (Json::dump with invalid UTF-8 replaced, as the bridge writes answers).
class HistoryText : public HistoryRows {
 public:
  HistoryText();
  // The text goes to `pieces` as it is written, in pieces of about
  // `piece_size` bytes; take() then answers nothing.
  HistoryText(JsonPieceSink pieces, std::size_t piece_size);
  ~HistoryText() override;
  void add(std::array<Json, kHistoryKeys.size()>& values) override;
  std::string take();

 private:
  struct Writer;
  std::string text_;
  std::unique_ptr<Writer> writer_;
  JsonPieceSink pieces_;
  std::size_t piece_size_ = 0;
  bool any_ = false;  // whether a row was added
};

}  // namespace velmora
