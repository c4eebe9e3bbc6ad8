// What the calls in flight hold, counted by the bridge against its bound:
// beyond it calls are refused with a sentence (the methods that never reject
// answer their failure form), while small calls go on being answered, and
// everything counted is given back once the answers have gone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/shell/page_bridge.h"
#include "common/json_bounds.h"
#include "support/web_page.h"

namespace velmora::shell {
namespace {

constexpr std::size_t kMB = std::size_t{1} << 20;
const QString kDocument = QStringLiteral("0a1b-2c3d");

// "big" and "download_excel" answer a text of `answer_size` bytes, "echo"
// its argument, "rows" an array of `rows` texts of `row_size` bytes written
// in pieces of a row each.
class BridgeMemory : public ::testing::Test {
 protected:
  std::size_t answer_size = 3 * kMB;
  int rows = 3;
  std::size_t row_size = 10;
  QWebEngineProfile profile;
  QWebEnginePage page{&profile};
  BridgeHost host{[this](const std::string& method, const Json& args) {
                    if (method == "echo") return JsonAnswer(args.at(0));
                    if (method == "rows")
                      return JsonAnswer::streamed([this](const JsonPieceSink& pieces) {
                        for (int i = 0; i < rows; ++i)
                          pieces((i ? ",\"" : "[\"") + std::string(row_size, 'a' + i % 26) + "\"" +
                                     (i + 1 == rows ? "]" : ""),
                                 i + 1 == rows);
                      });
                    return JsonAnswer(Json(std::string(answer_size, 'x')));
                  },
                  {"big", "download_excel", "echo", "rows"},
                  [](const std::string& method, const std::string& reason) {
                    if (method == "download_excel") return Json{{"status", "error"}, {"message", reason}};
                    throw std::runtime_error(reason);
                  }};
  PageBridge* bridge = new PageBridge(&page, &host, [](const QWebEnginePage&, const QUrl&) { return true; });
  // Each settled entry by its id (or its batch's number).
  std::map<int, Json> outcomes;
  std::map<int, QString> pieces;  // of a result's text
  std::map<int, Json> elements;   // of a result that comes as arrays of its elements

  BridgeMemory() {
    QObject::connect(bridge, &PageBridge::settled, [this](const QString& document, const QString& results) {
      EXPECT_EQ(document, kDocument);
      for (Json& entry : Json::parse(results.toStdString())) {
        const int id = entry[0].get<int>();
        // A long result came before in pieces, as the page takes it.
        if (entry[1] == 3) {
          Json result = elements.count(id) ? elements[id] : Json::parse(pieces[id].toStdString());
          entry = Json::array({id, 1, std::move(result)});
        }
        pieces.erase(id);
        elements.erase(id);
        outcomes[id] = std::move(entry);
      }
    });
    QObject::connect(bridge, &PageBridge::answer_piece,
                     [this](const QString&, int id, const QString& piece, bool of_elements) {
                       if (!of_elements) {
                         pieces[id] += piece;
                         return;
                       }
                       Json& got = elements.try_emplace(id, Json::array()).first->second;
                       for (Json& e : Json::parse(piece.toStdString())) got.push_back(std::move(e));
                     });
    EXPECT_FALSE(bridge->hello(kDocument, QStringLiteral("https://clinic.example/desk")).isEmpty());
  }

  void send(int batch, const Json& calls) {
    bridge->call(kDocument, batch, QString::fromStdString(calls.dump()));
  }
  // Waits until every call started has posted its outcome, without letting
  // the outcomes be sent.
  void wait_until_answered() {
    while (host.calls_running() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Lets the outcomes go to the page until `count` have come.
  void deliver(std::size_t count) {
    while (outcomes.size() < count) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(1);
    }
  }
  static std::string refusal(const std::string& bound) {
    return "the calls in progress would hold more than the " + bound +
           " of memory the program allows them; try again once they have been answered";
  }
};

TEST_F(BridgeMemory, ManyLargeAnswersAtOnceAreRefusedBeyondTheBoundWhileSmallCallsAreAnswered) {
  host.set_memory_bound(100 * kMB);
  constexpr int kLarge = 24;  // each answer holds 9 MB until it is sent
  Json large = Json::array();
  for (int id = 1; id <= kLarge; ++id) large.push_back({id, "big", Json::array()});
  send(1, large);
  wait_until_answered();
  // The answers that were kept wait to be sent, and no more than the bound
  // allows is held for them.
  EXPECT_LE(host.memory_held(), 100 * kMB);
  EXPECT_GE(host.memory_held(), 9 * kMB);

  Json small = Json::array();
  for (int id = 101; id <= 105; ++id) small.push_back({id, "echo", {"patient " + std::to_string(id)}});
  send(2, small);
  wait_until_answered();
  deliver(kLarge + 5);

  for (int id = 101; id <= 105; ++id) EXPECT_EQ(outcomes[id], Json({id, 1, "patient " + std::to_string(id)}));
  int answered = 0;
  int refused = 0;
  for (int id = 1; id <= kLarge; ++id) {
    const Json& o = outcomes[id];
    if (o[1] == 1) {
      EXPECT_EQ(o[2].get_ref<const std::string&>().size(), answer_size);
      ++answered;
    } else {
      EXPECT_EQ(o, Json({id, 0, "big: " + refusal("100 MB")}));
      ++refused;
    }
  }
  EXPECT_GE(answered, 1);
  EXPECT_GE(refused, kLarge - 11);
  // Once the answers have gone, nothing is held for them, and a large call
  // is answered again.
  EXPECT_EQ(host.memory_held(), json_reader_kept_bytes());
  outcomes.clear();
  send(3, Json::array({Json::array({7, "big", Json::array()})}));
  deliver(1);
  EXPECT_EQ(outcomes[7][1], 1);
  EXPECT_EQ(host.memory_held(), json_reader_kept_bytes());
}

// One call that alone would hold more than the bound, at each place where
// a call holds memory: its text, its text taken from the page in slices,
// its answer.
TEST_F(BridgeMemory, ACallThatAloneWouldHoldMoreThanTheBoundIsRefused) {
  host.set_memory_bound(8 * kMB);
  const std::string sentence = refusal("8 MB");
  struct Case {
    const char* what;
    std::function<void()> call;
    Json outcome;
  };
  const Case cases[] = {
      {"an answer beyond the bound", [&] { send(1, Json::array({Json::array({1, "big", Json::array()})})); },
       Json({1, 0, "big: " + sentence})},
      {"the answer of a method that never rejects",
       [&] { send(1, Json::array({Json::array({1, "download_excel", Json::array()})})); },
       Json({1, 1, {{"status", "error"}, {"message", "download_excel: " + sentence}}})},
      {"a call's text beyond the bound",
       [&] { send(5, Json::array({Json::array({1, "echo", {std::string(9 * kMB, 'a')}})})); },
       Json({5, 2, sentence})},
      {"a text offered in slices beyond the bound", [&] { bridge->offer(kDocument, 6, 3 * static_cast<int>(kMB)); },
       Json({6, 2, sentence})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outcomes.clear();
    c.call();
    wait_until_answered();
    deliver(1);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.begin()->second, c.outcome);
    EXPECT_EQ(host.memory_held(), json_reader_kept_bytes());
  }
  // Within the bound the same calls are answered, one at a time.
  answer_size = kMB;
  const std::string argument(200 * 1024, 'a');
  for (const char* method : {"big", "download_excel", "echo"}) {
    SCOPED_TRACE(method);
    outcomes.clear();
    send(7, Json::array({Json::array({1, method, {argument}})}));
    wait_until_answered();
    deliver(1);
    EXPECT_EQ(outcomes[1], Json({1, 1, method == std::string("echo") ? argument : std::string(kMB, 'x')}));
  }
}

// A streamed result comes in pieces of whole elements while it is written;
// pieces that would hold more than the bound end the call refused.
TEST_F(BridgeMemory, AStreamedResultComesInPiecesWithinTheBound) {
  host.set_memory_bound(8 * kMB);
  const struct {
    int rows;
    std::size_t row_size;
    bool refused;
  } cases[] = {{1, 10, false}, {3, 10, false}, {20, 100 * 1024, false}, {10, 1 * kMB, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    rows = c.rows;
    row_size = c.row_size;
    outcomes.clear();
    send(1, Json::array({Json::array({1, "rows", Json::array()})}));
    wait_until_answered();
    deliver(1);
    if (c.refused) {
      EXPECT_EQ(outcomes[1], Json({1, 0, "rows: " + refusal("8 MB")}));
    } else {
      Json expected = Json::array();
      for (int i = 0; i < c.rows; ++i) expected.push_back(std::string(c.row_size, static_cast<char>('a' + i % 26)));
      EXPECT_EQ(outcomes[1], Json({1, 1, expected}));
    }
    EXPECT_TRUE(elements.empty());
    EXPECT_EQ(host.memory_held(), json_reader_kept_bytes());
  }
}

}  // namespace
}  // namespace velmora::shell

int main(int argc, char** argv) { return velmora::testing::run_web_engine_tests(argc, argv); }
