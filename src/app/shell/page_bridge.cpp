#include "app/shell/page_bridge.h"

#include <libpsl.h>

#include <QFile>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QStringDecoder>
#include <QVariant>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <algorithm>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "app/shell/bridge_codec.h"
#include "common/errors.h"
#include "common/json_bounds.h"
#include "common/json_feed.h"

namespace velmora::resources {
std::string_view bridge_shim_js();
}

namespace velmora::shell {

// Memory counted as held by a call against the host's bound, while this
// lives.
class Hold {
 public:
  Hold() = default;
  // Nothing when holding `bytes` more would go beyond the bound.
  static std::optional<Hold> take(BridgeHost* host, std::size_t bytes) {
    if (!host->hold_memory(bytes)) return std::nullopt;
    Hold held;
    held.host_ = host;
    held.bytes_ = bytes;
    return held;
  }
  Hold(Hold&& other) noexcept : host_(std::exchange(other.host_, nullptr)), bytes_(other.bytes_) {}
  Hold& operator=(Hold&& other) noexcept {
    if (this != &other) {
      release();
      host_ = std::exchange(other.host_, nullptr);
      bytes_ = other.bytes_;
    }
    return *this;
  }
  ~Hold() { release(); }
  void release() {
    if (host_) host_->release_memory(bytes_);
    host_ = nullptr;
  }

 private:
  BridgeHost* host_ = nullptr;
  std::size_t bytes_ = 0;
};

// One call's outcome, on its way from a worker to the page.
struct Outcome {
  QString document;
  int id = 0;  // the batch's number for an unreadable batch
  bool ok = false;
  std::string payload;  // the result's JSON text, or the failure's message
  bool unreadable_batch = false;
  Hold held = {};  // the payload's memory until it is sent
  bool in_pieces = false;  // the payload has gone to the page in pieces
  // What the payload is: an outcome, or a piece of a result that comes in
  // pieces (kElements: elements of the result, an array).
  enum Kind { kOutcome, kElements } kind = kOutcome;
};

// Where workers leave outcomes; shared with them, so that a worker that
// finishes after the page has gone has somewhere to put its outcome.
struct BridgeMailbox {
  std::mutex lock;
  std::vector<Outcome> outcomes;
  bool flush_pending = false;
  QPointer<PageBridge> bridge;  // read on the GUI thread only

  // On the GUI thread: hands what the workers have left to the page.
  void deliver() {
    if (bridge) bridge->flush();
  }
};

namespace {

using Mailbox = std::shared_ptr<BridgeMailbox>;

// Why a call of a page that may not call the program is rejected.
const std::string kNotAllowed = "this page may not call the program";

// Why a call is refused when what it would hold goes beyond the bound.
std::string too_much_in_flight(const BridgeHost* host) {
  const std::size_t bound = host->memory_bound();
  const std::string amount = bound % (std::size_t{1} << 30) == 0
                                 ? std::to_string(bound >> 30) + " GB"
                                 : std::to_string((bound + (std::size_t{1} << 20) - 1) >> 20) + " MB";
  return "the calls in progress would hold more than the " + amount +
         " of memory the program allows them; try again once they have been answered";
}

// The memory `value` takes, near enough: its nodes, texts and arrays.
// Walks the value without recursion.
std::size_t footprint(const Json& value) {
  std::size_t bytes = 0;
  std::vector<const Json*> open{&value};
  while (!open.empty()) {
    const Json& v = *open.back();
    open.pop_back();
    bytes += sizeof(Json);
    if (v.is_string()) {
      bytes += sizeof(Json::string_t) + v.get_ref<const Json::string_t&>().capacity();
    } else if (v.is_array()) {
      const auto& elements = v.get_ref<const Json::array_t&>();
      // Each element's own node is counted as it is walked.
      bytes += sizeof(Json::array_t) + (elements.capacity() - elements.size()) * sizeof(Json);
      for (const Json& e : elements) open.push_back(&e);
    } else if (v.is_object()) {
      const auto& members = v.get_ref<const Json::object_t&>();
      bytes += sizeof(Json::object_t) + members.capacity() * sizeof(Json::object_t::value_type);
      for (const auto& m : members) {
        bytes += m.first.capacity();
        open.push_back(&m.second);
      }
    }
  }
  return bytes;
}


// Answers longer than this many bytes go to the page in pieces of this
// size at most.
constexpr std::size_t kAnswerPiece = std::size_t{1} << 22;

// What an answer holds until it is sent, for its JSON text `payload`: the
// text, and its UTF-16 form in the page's message (for a long answer, that
// of one piece and the web channel's copies of it).
std::size_t answer_bytes(const std::string& payload) {
  return payload.size() <= kAnswerPiece ? 3 * payload.size() : payload.size() + 4 * kAnswerPiece;
}

// Texts up to this many bytes are decoded on the GUI thread, longer ones on
// a worker.
constexpr qsizetype kShortText = 16384;

// Parcels up to this many UTF-16 units are taken whole; longer ones a slice
// of this many units at a time.
constexpr int kSlice = 1 << 19;

void post(const Mailbox& mailbox, BridgeHost* host, Outcome outcome) {
  {
    std::lock_guard guard(mailbox->lock);
    mailbox->outcomes.push_back(std::move(outcome));
    if (mailbox->flush_pending) return;
    mailbox->flush_pending = true;
  }
  // The host lives for the whole run; the page's bridge may not, so it is
  // looked up on the GUI thread.
  QMetaObject::invokeMethod(host, [mailbox] { mailbox->deliver(); }, Qt::QueuedConnection);
}

// Answers batch number `batch` as unreadable, for the failure in flight
// (inside a catch block) or, outside one, a text that is not JSON.
void post_unreadable(const Mailbox& mailbox, BridgeHost* host, const QString& document, int batch,
                     std::string reason) {
  if (reason.empty()) {
    try {
      if (std::current_exception()) throw;
      reason = "the call's text is not JSON";
    } catch (const std::bad_alloc&) {
      reason = "the program ran out of memory reading the call";
    } catch (const std::exception& e) {
      reason = std::string("the call could not be read: ") + e.what();
    }
  }
  post(mailbox, host, Outcome{document, batch, false, std::move(reason), /*unreadable_batch=*/true});
}

// Answers one call as refused for `reason`.
void refuse_one(const Mailbox& mailbox, BridgeHost* host, const QString& document, int id, const std::string& method,
                const std::string& reason) {
  Outcome outcome{document, id, true, {}};
  try {
    outcome.payload = bridge::encode_result(host->refusal_handler()(method, method + ": " + reason));
  } catch (const std::exception& e) {
    outcome.ok = false;
    outcome.payload = e.what();
  } catch (...) {
    outcome.ok = false;
    outcome.payload = method + ": " + reason;
  }
  post(mailbox, host, std::move(outcome));
}

// Runs a streamed answer's writer, posting each piece of its text as it
// comes; a text that comes in one piece becomes `outcome`'s payload, else
// `outcome` says that the answer came in pieces. False when a piece would
// hold more than the bound allows (the pieces sent are then passed over by
// the page). Throws what the writer throws.
bool stream_answer(const Mailbox& mailbox, BridgeHost* host, const std::function<void(const JsonPieceSink&)>& write,
                   Outcome& outcome) {
  // An Error, which the writer's own wording of failures lets through.
  struct TooMuch : Error {
    TooMuch() : Error("too much held") {}
  };
  bool first = true;
  try {
    write([&](std::string piece, bool last) {
      if (first && last) {
        std::optional<Hold> held = Hold::take(host, answer_bytes(piece));
        if (!held) throw TooMuch{};
        outcome.payload = std::move(piece);
        outcome.held = std::move(*held);
        return;
      }
      // Each piece as an array of its own: the page reads it as it comes.
      if (!first) piece[0] = '[';
      if (!last) piece += ']';
      first = false;
      std::optional<Hold> held = Hold::take(host, answer_bytes(piece));
      if (!held) throw TooMuch{};
      Outcome part{outcome.document, outcome.id, true, std::move(piece)};
      part.held = std::move(*held);
      part.kind = Outcome::kElements;
      post(mailbox, host, std::move(part));
    });
  } catch (const TooMuch&) {
    return false;
  }
  if (!first) outcome.in_pieces = true;
  return true;
}

// Runs one call on this thread and posts its outcome; `args` are counted
// as held by `args_held` until it is done. An answer that would hold more
// than the bound allows is not sent: the call is refused instead.
void run_one(const Mailbox& mailbox, BridgeHost* host, const QString& document, int id, const std::string& method,
             const Json& args, Hold args_held) {
  Outcome outcome{document, id, true, {}};
  bool too_much = false;
  try {
    JsonAnswer answer = host->handler()(method, args);
    if (answer.stream) {
      too_much = !stream_answer(mailbox, host, answer.stream, outcome);
    } else {
      std::optional<Hold> result_held =
          Hold::take(host, answer.text ? answer.text->capacity() : footprint(answer.value));
      if (result_held) {
        outcome.payload = answer.text ? std::move(*answer.text) : bridge::encode_result(answer.value);
        answer = Json();
        result_held.reset();
        if (std::optional<Hold> answer_held = Hold::take(host, answer_bytes(outcome.payload)))
          outcome.held = std::move(*answer_held);
        else
          too_much = true;
      } else {
        too_much = true;
      }
    }
  } catch (const std::exception& e) {
    outcome.ok = false;
    outcome.payload = *e.what() ? e.what() : method + " failed";
  } catch (...) {
    outcome.ok = false;
    outcome.payload = method + " failed";
  }
  args_held.release();
  if (too_much) {
    std::string().swap(outcome.payload);
    refuse_one(mailbox, host, document, id, method, too_much_in_flight(host));
  } else {
    post(mailbox, host, std::move(outcome));
  }
  host->call_ended();
}

// Runs one call on a worker of its own.
void start(const Mailbox& mailbox, BridgeHost* host, const QString& document, int id, std::string method, Json args,
           Hold args_held) {
  host->workers().run([mailbox, host, document, id, method = std::move(method), args = std::move(args),
                       held = std::make_shared<Hold>(std::move(args_held))] {
    run_one(mailbox, host, document, id, method, args, std::move(*held));
  });
}

// Starts each call of `decoded` (refuses each when not `allowed`).
void start_calls(const Mailbox& mailbox, BridgeHost* host, const QString& document, bool allowed,
                 std::vector<bridge::PageCall> decoded, bool on_worker) {
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    bridge::PageCall& c = decoded[i];
    if (!allowed) {
      post(mailbox, host, Outcome{document, c.id, false, c.method + ": " + kNotAllowed});
      continue;
    }
    if (!c.refusal.empty()) {
      refuse_one(mailbox, host, document, c.id, c.method, c.refusal);
      continue;
    }
    std::optional<Hold> args_held = Hold::take(host, footprint(c.args));
    if (!args_held) {
      c.args = Json();
      refuse_one(mailbox, host, document, c.id, c.method, too_much_in_flight(host));
      continue;
    }
    host->call_started();
    // On a worker the last call runs where it was decoded; every other call
    // gets a worker of its own.
    if (on_worker && i + 1 == decoded.size())
      run_one(mailbox, host, document, c.id, c.method, c.args, std::move(*args_held));
    else
      start(mailbox, host, document, c.id, std::move(c.method), std::move(c.args), std::move(*args_held));
  }
}

// Decodes `calls`, held by `text_held`, and starts each (refuses each when
// not `allowed`). The text is let go once it is decoded.
void dispatch(const Mailbox& mailbox, BridgeHost* host, const QString& document, int batch, bool allowed,
              QByteArray calls, Hold text_held, bool on_worker) {
  std::optional<std::vector<bridge::PageCall>> decoded;
  try {
    decoded = bridge::decode_batch(std::string_view(calls.constData(), static_cast<std::size_t>(calls.size())));
  } catch (const std::exception&) {
    post_unreadable(mailbox, host, document, batch, "");
    return;
  }
  calls = QByteArray();
  text_held.release();
  if (!decoded) {
    post_unreadable(mailbox, host, document, batch, "");
    return;
  }
  start_calls(mailbox, host, document, allowed, std::move(*decoded), on_worker);
}

// A long text on its way from the page, shared by the requests for its
// slices. When the last of them is gone without the text having come whole
// (the document went away, the page was closed), the text is abandoned, so
// that the worker reading it stops waiting.
struct Parcel {
  Parcel(std::size_t capacity, qsizetype length, int slices)
      : feed(std::make_shared<JsonFeed>(capacity)), length(length), slices(slices) {}
  ~Parcel() { feed->abandon(); }

  // Adds slice number `index`: slices are added in their order, whatever
  // order they come in. Together they must be the whole text.
  void add(int index, QString slice) {
    early.emplace(index, std::move(slice));
    for (auto next = early.begin(); next != early.end() && next->first == added; next = early.begin()) {
      taken += next->second.size();
      const QByteArray bytes = next->second.toUtf8();
      early.erase(next);
      ++added;
      if (taken > length ||
          !feed->append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        feed->abandon();
        return;
      }
    }
    if (added == slices) {
      if (taken == length)
        feed->finish();
      else
        feed->abandon();
    }
  }

  const std::shared_ptr<JsonFeed> feed;
  const qsizetype length;  // in UTF-16 units
  const int slices;
  qsizetype taken = 0;           // how many units have been added
  int added = 0;                 // how many slices
  std::map<int, QString> early;  // slices that came before one ahead of them
};

}  // namespace

WorkerPool::WorkerPool() {
  pool_.setMaxThreadCount(std::numeric_limits<int>::max());
  pool_.setExpiryTimeout(60'000);
  pool_.setStackSize(kStackSize);
}

WorkerPool::~WorkerPool() { pool_.waitForDone(); }

void WorkerPool::run(std::function<void()> task) { pool_.start(std::move(task)); }

Json reject_refused_call(const std::string&, const std::string& reason) { throw std::runtime_error(reason); }

std::size_t BridgeHost::memory_held() const { return memory_held_ + json_reader_kept_bytes(); }

bool BridgeHost::hold_memory(std::size_t bytes) {
  const std::size_t bound = memory_bound_;
  const std::size_t kept = json_reader_kept_bytes();
  std::size_t held = memory_held_;
  do {
    if (bytes > bound || held + kept > bound - bytes) return false;
  } while (!memory_held_.compare_exchange_weak(held, held + bytes));
  return true;
}

BridgeHost::BridgeHost(CallHandler handler, std::vector<std::string> method_names, RefusalHandler refuse,
                       QObject* parent)
    : QObject(parent), handler_(std::move(handler)), refuse_(std::move(refuse)) {
  for (const auto& name : method_names) method_names_ << QString::fromStdString(name);
}

std::optional<QUrl> trusted_origin(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  bool trusted = scheme == "https";
  if (scheme == "http") {
    const QString host = url.host().toLower();
    QHostAddress address;
    trusted = host == "localhost" || (address.setAddress(host) && address.isLoopback());
  }
  if (!trusted) return std::nullopt;
  QUrl origin;
  origin.setScheme(scheme);
  origin.setHost(url.host().toLower());
  origin.setPort(url.port(scheme == "https" ? 443 : 80));
  return origin;
}

bool same_origin(const QUrl& a, const QUrl& b) {
  if (!a.isValid() || !b.isValid()) return false;
  const QString scheme = a.scheme().toLower();
  if (scheme != b.scheme().toLower() || scheme.isEmpty()) return false;
  if (a.host().isEmpty() || a.host().toLower() != b.host().toLower()) return false;
  const int default_port = scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
  return a.port(default_port) == b.port(default_port);
}

QString registrable_domain(const QString& host) {
  // The list as the system keeps it up to date, else the library's own copy.
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  QHostAddress address;
  if (!list || host.isEmpty() || address.setAddress(host)) return {};
  // The list is matched in lower case and in the names' ASCII form.
  const QByteArray name = QUrl::toAce(host.toLower());
  if (name.isEmpty()) return {};
  const char* domain = psl_registrable_domain(list, name.constData());
  return domain ? QString::fromLatin1(domain) : QString();
}

bool is_service_page(const QUrl& url, const QUrl& service) {
  if (!trusted_origin(url)) return false;
  if (same_origin(url, service)) return true;
  const QString domain = registrable_domain(service.host());
  return !domain.isEmpty() && url.scheme().toLower() == QLatin1String("https") &&
         service.scheme().toLower() == QLatin1String("https") && registrable_domain(url.host()) == domain;
}

void BridgeHost::trust_service_address(const std::string& address) {
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (auto origin = trusted_origin(url)) service_origin_ = origin;
}

bool is_document_token(const QString& token) {
  if (token.isEmpty() || token.size() > 64) return false;
  for (const QChar c : token)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || c == u'-')) return false;
  return true;
}

PageBridge::PageBridge(QWebEnginePage* page, BridgeHost* host, AccessCheck access)
    : QObject(page), page_(page), host_(host), access_(std::move(access)), mailbox_(std::make_shared<BridgeMailbox>()) {
  mailbox_->bridge = this;
}

void PageBridge::attach_to_page() {
  auto* channel = new QWebChannel(page_);
  channel->registerObject(BridgeHost::object_name(), this);
  page_->setWebChannel(channel);
}

bool PageBridge::may_call() const { return document_allowed_ && access_ && access_(*page_, document_address_); }

PageBridge::~PageBridge() { abandon_parcels(); }

void PageBridge::abandon_parcels() {
  for (const std::weak_ptr<JsonFeed>& open : parcels_)
    if (const std::shared_ptr<JsonFeed> feed = open.lock()) feed->abandon();
  parcels_.clear();
}

QStringList PageBridge::hello(const QString& document, const QString& address) {
  // What an earlier document left half-taken will not come any more.
  abandon_parcels();
  document_ = document;
  document_address_ = QUrl(address, QUrl::StrictMode);
  document_allowed_ = is_document_token(document) && access_ && access_(*page_, document_address_);
  return document_allowed_ ? host_->method_names() : QStringList{};
}

void PageBridge::call(const QString& document, int batch, const QString& calls) {
  if (document != document_) return;  // a document that is already gone
  run_calls(document, batch, calls.toUtf8());
}

void PageBridge::refuse(const QString& document, const QString& calls, const QString& reason) {
  if (document != document_) return;
  const QByteArray text = calls.toUtf8();
  const bool allowed = may_call();
  for (const bridge::PageCall& c :
       bridge::decode_call_names(std::string_view(text.constData(), static_cast<std::size_t>(text.size())))) {
    if (allowed)
      refuse_one(mailbox_, host_, document, c.id, c.method, reason.toStdString());
    else
      post(mailbox_, host_, Outcome{document, c.id, false, c.method + ": " + kNotAllowed});
  }
}

// A long text is left in the page and taken by the program with
// runJavaScript, whose answer crosses from the page's process as one plain
// string: the web channel would escape the text inside its own JSON message,
// parse that message in the page's process and convert it twice more on its
// way (bench_shell_bridge measures the difference). A text of more than
// kSlice units is taken a slice at a time, all slices asked for at once, into
// a block that a worker reads once the text is whole (JsonFeed).
void PageBridge::offer(const QString& document, int parcel, int length) {
  // The token and the numbers go into the scripts as they are: hello admits
  // only tokens of hexadecimal digits and "-".
  if (document != document_ || !document_allowed_ || parcel <= 0) return;
  if (length <= 0) {
    post_unreadable(mailbox_, host_, document, parcel, "");
    return;
  }
  QPointer<PageBridge> self = this;
  const auto take = [&](int from, int count) {
    return QStringLiteral("window.velmora.takeParcel(\"%1\", %2, %3, %4)")
        .arg(document)
        .arg(parcel)
        .arg(from)
        .arg(count);
  };
  if (length <= kSlice) {
    page_->runJavaScript(take(0, length), QWebEngineScript::MainWorld, [self, document, parcel](const QVariant& text) {
      if (!self || document != self->document_) return;
      if (text.typeId() != QMetaType::QString) {
        post_unreadable(self->mailbox_, self->host_, document, parcel, "the page did not hand over the call's text");
        return;
      }
      self->run_calls(document, parcel, text.toString().toUtf8());
    });
    return;
  }
  // A longer text is taken a slice at a time, all slices asked for at once,
  // so that the page is never left waiting for the program; a worker reads
  // the text once it is whole.
  const int slices = (length + kSlice - 1) / kSlice;
  // A UTF-16 unit is at most three bytes of UTF-8.
  const std::size_t capacity = 3 * static_cast<std::size_t>(length);
  std::optional<Hold> text_held = Hold::take(host_, capacity);
  if (!text_held) {
    post_unreadable(mailbox_, host_, document, parcel, too_much_in_flight(host_));
    return;
  }
  std::shared_ptr<Parcel> taking;
  try {
    taking = std::make_shared<Parcel>(capacity, length, slices);
  } catch (const std::exception&) {
    post_unreadable(mailbox_, host_, document, parcel, "");  // out of memory for a huge text
    return;
  }
  std::erase_if(parcels_, [](const std::weak_ptr<JsonFeed>& open) { return open.expired(); });
  parcels_.push_back(taking->feed);
  const bool allowed = may_call();
  host_->workers().run([mailbox = mailbox_, host = host_, document, parcel, allowed, feed = taking->feed,
                        held = std::make_shared<Hold>(std::move(*text_held))]() mutable {
    std::optional<std::vector<bridge::PageCall>> decoded;
    try {
      decoded = bridge::decode_batch(*feed);
    } catch (const std::exception&) {
      post_unreadable(mailbox, host, document, parcel, "");
      return;
    }
    const bool abandoned = feed->abandoned();
    feed.reset();  // the text is not needed while its calls run
    held->release();
    if (!decoded) {
      post_unreadable(mailbox, host, document, parcel,
                      abandoned ? "the page did not hand over the whole of the call's text" : "");
      return;
    }
    start_calls(mailbox, host, document, allowed, std::move(*decoded), /*on_worker=*/true);
  });
  // The page moves an edge that falls inside a surrogate pair by one unit.
  for (int index = 0; index < slices; ++index) {
    const int from = index * kSlice;
    const int count = std::min(kSlice, length - from);
    page_->runJavaScript(take(from, count), QWebEngineScript::MainWorld,
                         [self, document, taking, index, count](const QVariant& slice) {
                           if (!self || document != self->document_ || slice.typeId() != QMetaType::QString) {
                             taking->feed->abandon();
                             return;
                           }
                           QString text = slice.toString();
                           if (text.size() < count - 1 || text.size() > count + 1) {
                             taking->feed->abandon();
                             return;
                           }
                           taking->add(index, std::move(text));
                         });
  }
}

void PageBridge::run_calls(const QString& document, int batch, QByteArray calls) {
  std::optional<Hold> text_held = Hold::take(host_, static_cast<std::size_t>(calls.size()));
  if (!text_held) {
    post_unreadable(mailbox_, host_, document, batch, too_much_in_flight(host_));
    return;
  }
  const bool allowed = may_call();
  if (calls.size() <= kShortText) {
    dispatch(mailbox_, host_, document, batch, allowed, std::move(calls), std::move(*text_held), /*on_worker=*/false);
    return;
  }
  // Decoding a long text takes a while: it is done on a worker, so that the
  // windows go on being drawn meanwhile.
  host_->workers().run([mailbox = mailbox_, host = host_, document, batch, allowed, calls = std::move(calls),
                        held = std::make_shared<Hold>(std::move(*text_held))]() mutable {
    dispatch(mailbox, host, document, batch, allowed, std::move(calls), std::move(*held), /*on_worker=*/true);
  });
}

void PageBridge::flush() {
  std::vector<Outcome> outcomes;
  {
    std::lock_guard guard(mailbox_->lock);
    outcomes.swap(mailbox_->outcomes);
    mailbox_->flush_pending = false;
  }
  std::erase_if(outcomes, [this](const Outcome& o) { return o.document != document_; });  // gone to another document
  // The pieces of streamed results, in the order they came, each read by the
  // page as it comes.
  for (Outcome& o : outcomes)
    if (o.kind == Outcome::kElements)
      emit answer_piece(document_, o.id, QString::fromUtf8(o.payload.data(), static_cast<qsizetype>(o.payload.size())),
                        true);
  std::erase_if(outcomes, [](const Outcome& o) { return o.kind == Outcome::kElements; });
  if (outcomes.empty()) return;
  // A long answer goes first, in pieces of its own, each a short message
  // (the web channel copies a message several times on its way, and parses
  // it in the page before the page parses the answer); its entry then says
  // that the answer has come.
  for (Outcome& o : outcomes) {
    if (!o.ok || o.unreadable_batch || o.payload.size() <= kAnswerPiece) continue;
    for (std::size_t at = 0; at < o.payload.size();) {
      std::size_t end = std::min(o.payload.size(), at + kAnswerPiece);
      while (end < o.payload.size() && (static_cast<unsigned char>(o.payload[end]) & 0xC0) == 0x80) --end;
      emit answer_piece(document_, o.id, QString::fromUtf8(o.payload.data() + at, static_cast<qsizetype>(end - at)),
                        false);
      at = end;
    }
    std::string().swap(o.payload);
    o.in_pieces = true;
  }
  // Each entry goes straight into the page's message, its text let go as
  // soon as it is there: an answer is never copied whole more than once.
  // UTF-8 never takes fewer bytes than UTF-16 units.
  const auto head = [](const Outcome& o) {
    if (o.unreadable_batch) return bridge::encode_unreadable_batch(o.id, o.payload);
    if (!o.ok) return bridge::encode_outcome(o.id, false, o.payload);
    if (o.in_pieces) return "[" + std::to_string(o.id) + ",3";
    return "[" + std::to_string(o.id) + ",1,";
  };
  qsizetype units = 1;
  for (const Outcome& o : outcomes) units += static_cast<qsizetype>(head(o).size() + o.payload.size()) + 2;
  QString text(units, Qt::Uninitialized);
  QStringDecoder utf8(QStringDecoder::Utf8);
  QChar* end = text.data();
  for (Outcome& o : outcomes) {
    end = utf8.appendToBuffer(end, &o == &outcomes.front() ? "[" : ",");
    end = utf8.appendToBuffer(end, head(o));
    if (o.ok && !o.unreadable_batch) {
      if (!o.in_pieces) end = utf8.appendToBuffer(end, o.payload);
      end = utf8.appendToBuffer(end, "]");
    }
    std::string().swap(o.payload);
  }
  end = utf8.appendToBuffer(end, "]");
  text.truncate(end - text.constData());
  emit settled(document_, text);
}

QString bridge_script_source() {
  QFile channel_js(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString channel_source;
  if (channel_js.open(QIODevice::ReadOnly)) channel_source = QString::fromUtf8(channel_js.readAll());
  const std::string_view shim = resources::bridge_shim_js();
  return QStringLiteral("(function () {\n") + channel_source + QStringLiteral("\n") +
         QString::fromUtf8(shim.data(), static_cast<qsizetype>(shim.size())) + QStringLiteral("\n})();\n");
}

void install_bridge_script(QWebEngineProfile* profile) {
  QWebEngineScript script;
  script.setName(QStringLiteral("velmora-bridge"));
  script.setSourceCode(bridge_script_source());
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  profile->scripts()->insert(script);
}

}  // namespace velmora::shell
