#pragma once
// The page bridge: window.velmora.api.<method>(...) in a page, answered by the
// program on worker threads of its own.
//
// One script, injected into the main frame of every page of the profile when
// its document is created, carries Qt's qwebchannel.js and our shim. The shim
// defines window.velmora.api, connects to the page's PageBridge object over
// the page's web channel, tells it the document's own address, receives the
// method names the page may call, adds one function per name (each returning
// a Promise) and then fires the window event "velmoraready". A page that may
// not call the program gets the event and no methods.
//
// The calls of one turn of the page's event loop travel as one JSON text: a
// short one over the web channel itself, a long one taken from the page by
// the program (page_bridge.cpp says how).
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/json_answer.h"

class QWebEnginePage;
class QWebEngineProfile;

namespace velmora {
class JsonFeed;
}

namespace velmora::shell {

// Runs one bridge method: name, positional arguments, result (a value, or
// its JSON text written already). Throws when the call fails; the
// exception's what() becomes the page's Error message.
using CallHandler = std::function<JsonAnswer(const std::string& method, const Json& args)>;

// Answers a call that the bridge refuses before it can run (a page that may
// not call the program, arguments it cannot build, a batch it cannot read),
// `reason` a sentence naming the method: a result for the page, or throws
// to reject the call with the exception's what(). Called on any thread.
using RefusalHandler = std::function<Json(const std::string& method, const std::string& reason)>;

// The refusal handler that rejects every refused call.
Json reject_refused_call(const std::string& method, const std::string& reason);

// The worker threads on which every bridge call runs. A call never waits
// behind another: when no thread is idle a new one starts. Idle threads end
// after a minute. Each thread has a stack of kStackSize bytes on every
// platform (Windows gives a thread 1 MB unless told otherwise).
class WorkerPool {
 public:
  static constexpr unsigned kStackSize = 8u * 1024 * 1024;
  WorkerPool();
  ~WorkerPool();
  void run(std::function<void()> task);

 private:
  QThreadPool pool_;
};

// The one page-independent part of the bridge: the methods, the workers and
// who may call them. Lives on the GUI thread for the whole run.
class BridgeHost : public QObject {
  Q_OBJECT
 public:
  BridgeHost(CallHandler handler, std::vector<std::string> method_names, RefusalHandler refuse = reject_refused_call,
             QObject* parent = nullptr);

  const CallHandler& handler() const { return handler_; }
  const RefusalHandler& refusal_handler() const { return refuse_; }
  const QStringList& method_names() const { return method_names_; }
  WorkerPool& workers() { return workers_; }

  // The origin whose pages may call the methods besides the login page: set
  // from the address the service answers at sign-in, when that address is
  // https:, or http: on a loopback host (anything else is passed over).
  // Called on the GUI thread.
  void trust_service_address(const std::string& address);
  std::optional<QUrl> service_origin() const { return service_origin_; }

  // The name under which the bridge object is published on each page's channel.
  static const char* object_name() { return "velmoraBridge"; }

  // What the calls in flight of all pages may hold together: the texts
  // taken from the pages, the decoded arguments, the answers until they are
  // sent, and the memory the JSON reader keeps after a long text. A call
  // that would take more is not run, or its answer not sent: it is refused
  // with a sentence saying so.
  static constexpr std::size_t kMemoryBound = std::size_t{1} << 30;
  void set_memory_bound(std::size_t bytes) { memory_bound_ = bytes; }
  std::size_t memory_bound() const { return memory_bound_; }
  // What the calls in flight hold now, by the bridge's count.
  std::size_t memory_held() const;
  // Counts `bytes` as held by a call when that stays within the bound.
  bool hold_memory(std::size_t bytes);
  void release_memory(std::size_t bytes) { memory_held_ -= bytes; }
  // How many calls are running: started, their outcome not yet posted.
  std::size_t calls_running() const { return calls_running_; }
  void call_started() { ++calls_running_; }
  void call_ended() { --calls_running_; }

 private:
  CallHandler handler_;
  RefusalHandler refuse_;
  QStringList method_names_;
  WorkerPool workers_;
  std::optional<QUrl> service_origin_;
  std::atomic<std::size_t> memory_bound_ = kMemoryBound;
  std::atomic<std::size_t> memory_held_ = 0;
  std::atomic<std::size_t> calls_running_ = 0;
};

// The origin (scheme, host and port) of a URL, or nothing when the URL has no
// network origin of the kind that may be trusted with the methods: https:
// with a host, or http: on a loopback host.
std::optional<QUrl> trusted_origin(const QUrl& url);

// Whether two URLs have the same scheme, host and port.
bool same_origin(const QUrl& a, const QUrl& b);

// The registrable domain of `host` (the public suffix and one label more:
// "clinic.co.in" for "app.clinic.co.in"), decided with the public suffix
// list; empty for an IP address, a name that is itself a public suffix, or
// a name without a dot (localhost).
QString registrable_domain(const QString& host);

// Whether a document at `url` is one of the booking service's pages, whose
// sign-in answer had the trusted origin `service`: an https: page of any
// host of the same registrable domain (the service may move its pages to a
// www. or app. host of its own site); for a service host without one (an IP
// address, a loopback http: origin) only the service's own origin.
bool is_service_page(const QUrl& url, const QUrl& service);

// Decides whether a document may call the methods: `page` in its present
// state, `document` the address that the document itself reported when it
// was created (for Chromium's error page "chrome-error://chromewebdata/",
// although the page's address stays the one that failed). Asked when the
// document says hello and again at each of its calls.
using AccessCheck = std::function<bool(const QWebEnginePage& page, const QUrl& document)>;

// Whether a document token, as the bridge's script makes it, is one: a few
// hexadecimal groups joined by "-".
bool is_document_token(const QString& token);

struct BridgeMailbox;

// The bridge object of one page: published on that page's web channel. Its
// slots run on the GUI thread and hand each call, or a long text still to be
// decoded, to the workers at once.
// Calls made by the page in one turn of its event loop arrive together, and
// results that are ready together go back together: each call still runs on
// its own and settles as soon as it is done.
class PageBridge : public QObject {
  Q_OBJECT
 public:
  // `access` empty: the page never gets methods (a slip window).
  PageBridge(QWebEnginePage* page, BridgeHost* host, AccessCheck access);
  ~PageBridge() override;

  // Publishes this object on the page's web channel.
  void attach_to_page();

 public slots:
  // Called by the shim once per document with a token of that document's
  // own and the document's address; answers the names of the methods the
  // page may call (none when it may not). Results for any earlier document
  // are dropped from then on.
  QStringList hello(const QString& document, const QString& address);
  // Calls: the JSON text of an array of [id, method, [arguments...]], the
  // page's batch number `batch`. The answers come back through `settled`;
  // a batch that cannot be read is answered by its number.
  void call(const QString& document, int batch, const QString& calls);
  // The same for a text that is too long for the web channel: it waits in
  // the page as batch number `batch`, `length` UTF-16 units long, and is
  // taken from there.
  void offer(const QString& document, int batch, int length);
  // The calls of a batch that could not be read, named by the page as the
  // JSON text of an array of [id, method]: each is answered as refused for
  // `reason` (the sentence the program gave for the batch).
  void refuse(const QString& document, const QString& calls, const QString& reason);

 signals:
  // The JSON text of an array of [id, 1, result], [id, 0, message],
  // [batch, 2, reason] or [id, 3]: the result came before in pieces,
  // through answer_piece.
  void settled(const QString& document, const QString& results);
  // A piece of call `id`'s result: the next part of its JSON text, or, when
  // `elements`, the JSON text of an array of its next elements.
  void answer_piece(const QString& document, int id, const QString& piece, bool elements);

 private:
  friend struct BridgeMailbox;
  bool may_call() const;
  // Hands the calls of one text to the workers.
  void run_calls(const QString& document, int batch, QByteArray calls);
  // Abandons every parcel still being taken, so that their readers stop
  // waiting: the document that made them is gone.
  void abandon_parcels();
  // On the GUI thread: sends what the workers have left.
  void flush();

  QWebEnginePage* page_;
  BridgeHost* host_;
  AccessCheck access_;
  QString document_;  // the token of the page's present document
  QUrl document_address_;  // the address it reported
  bool document_allowed_ = false;  // whether it was given the methods
  std::shared_ptr<BridgeMailbox> mailbox_;  // where workers leave outcomes
  std::vector<std::weak_ptr<JsonFeed>> parcels_;  // the texts of parcels being taken
};

// The script that carries qwebchannel.js and the shim, as injected into pages.
QString bridge_script_source();

// Adds the bridge script to `profile` (once per profile).
void install_bridge_script(QWebEngineProfile* profile);

}  // namespace velmora::shell
