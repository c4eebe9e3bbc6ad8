/*
 * Collects history rows either as records or as JSON text. The text gets its opening bracket with
 * the first row and its closing one in take, which therefore ends the answer.
 */
#include "store/history_rows.h"

#include "store/records.h"

namespace velmora {

void HistoryRecords::add(std::array<Json, kHistoryKeys.size()>& values) {
  Json row = records::record(kHistoryKeys.size());
  for (std::size_t i = 0; i < kHistoryKeys.size(); ++i) records::set(row, kHistoryKeys[i], std::move(values[i]));
  rows_.push_back(std::move(row));
}

// nlohmann's own serializer, kept for the whole answer: each value is
// written exactly as Json::dump writes it inside the array.
struct HistoryText::Writer {
  explicit Writer(std::string& text)
      : out(nlohmann::detail::output_adapter<char, std::string>(text)), serializer(out, ' ', Json::error_handler_t::replace) {}
  nlohmann::detail::output_adapter_t<char> out;
  nlohmann::detail::serializer<Json> serializer;
};

HistoryText::HistoryText() : writer_(std::make_unique<Writer>(text_)) {}

HistoryText::HistoryText(JsonPieceSink pieces, std::size_t piece_size)
    : writer_(std::make_unique<Writer>(text_)), pieces_(std::move(pieces)), piece_size_(piece_size) {}

HistoryText::~HistoryText() = default;

void HistoryText::add(std::array<Json, kHistoryKeys.size()>& values) {
  // Tested before a row is written, so pieces break only between rows and may exceed piece_size_
  // by part of a row.
  if (pieces_ && text_.size() >= piece_size_) {
    pieces_(std::move(text_), false);
    // A moved-from string has no guaranteed content, and the serializer goes on appending to this
    // same one.
    text_.clear();
  }
  text_ += any_ ? "," : "[";
  any_ = true;
  for (std::size_t i = 0; i < kHistoryKeys.size(); ++i) {
    text_ += i == 0 ? "{\"" : ",\"";
    text_ += kHistoryKeys[i];
    text_ += "\":";
    writer_->serializer.dump(values[i], false, false, 0);
  }
  text_ += '}';
}

std::string HistoryText::take() {
  // Without rows the bracket was never opened, hence "[]".
  text_ += any_ ? "]" : "[]";
  if (!pieces_) return std::move(text_);
  pieces_(std::move(text_), true);
  return {};
}

}  // namespace velmora
