#include "app/shell/single_instance.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <thread>

namespace velmora::shell {
namespace {

// One request and its answer, a line each.
constexpr char kRequest[] = "show\n";
constexpr char kAnswer[] = "shown";
// A request is a few bytes: more without a line end is no request of ours.
constexpr qint64 kMaxRequest = 64;
// A connection that says nothing is dropped after this long.
constexpr int kRequestTimeoutMs = 10000;
// Between two attempts to reach a copy that does not listen yet.
constexpr auto kRetryInterval = std::chrono::milliseconds(100);

int remaining_ms(const QDeadlineTimer& deadline) {
  return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 60000));
}

// Asks the copy listening on `name` to bring its window forward; answers
// whether it said it has. Blocking waits only: no event loop runs here.
bool ask_to_show(const QString& name, const QDeadlineTimer& deadline) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(remaining_ms(deadline))) return false;
  socket.write(kRequest);
  socket.flush();
  while (!socket.canReadLine()) {
    if (deadline.hasExpired() || !socket.waitForReadyRead(remaining_ms(deadline))) return false;
  }
  return socket.readLine().trimmed() == kAnswer;
}

}  // namespace

QString instance_server_name(const std::string& storage_dir) {
  const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(storage_dir)));
  // The folder exists by now: its canonical path is the same for a relative
  // path, a path through a link and the folder's own path.
  QString path = info.canonicalFilePath();
  if (path.isEmpty()) path = info.absoluteFilePath();
#ifdef Q_OS_WIN
  path = path.toCaseFolded();  // one folder whichever way its name is cased
#endif
  const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  return QStringLiteral("velmora-") + QString::fromLatin1(hash);
}

InstanceClaim claim_storage_folder(const std::string& storage_dir, std::chrono::milliseconds patience) {
  InstanceClaim claim;
  const QString name = instance_server_name(storage_dir);
  const QDeadlineTimer deadline(patience.count());
  for (bool first_attempt = true;; first_attempt = false) {
    try {
      claim.lock = InstanceLock::try_acquire(storage_dir);
    } catch (const std::exception& e) {
      // A folder that cannot hold the lock file fails start-up, if at all, at
      // the step that writes into it, with that step's own message.
      if (first_attempt) {
        claim.outcome = InstanceClaim::Outcome::kUnguarded;
        return claim;
      }
      claim.outcome = InstanceClaim::Outcome::kUnreachable;
      claim.message = e.what();
      return claim;
    }
    if (claim.lock) {
      claim.outcome = InstanceClaim::Outcome::kFirst;
      return claim;
    }
    if (ask_to_show(name, deadline)) {
      claim.outcome = InstanceClaim::Outcome::kShown;
      return claim;
    }
    if (deadline.hasExpired()) break;
    std::this_thread::sleep_for(
        std::min<std::chrono::milliseconds>(kRetryInterval, std::chrono::milliseconds(deadline.remainingTime())));
  }
  claim.outcome = InstanceClaim::Outcome::kUnreachable;
  claim.message = "the program runs already on the storage folder " + storage_dir + " but does not answer";
  return claim;
}

InstanceServer::InstanceServer(const QString& name, std::function<void()> bring_forward, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), name_(name), bring_forward_(std::move(bring_forward)) {
  connect(server_, &QLocalServer::newConnection, this, &InstanceServer::accept_pending);
}

bool InstanceServer::listen(QString* error) {
  // Only the lock's holder listens on this name, so a socket of that name
  // is one a killed copy left behind (Unix; named pipes go with their owner).
  QLocalServer::removeServer(name_);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (server_->listen(name_)) return true;
  *error = server_->errorString();
  return false;
}

void InstanceServer::close() { server_->close(); }

void InstanceServer::accept_pending() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    auto drop = [socket] {
      socket->abort();
      socket->deleteLater();
    };
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kRequestTimeoutMs, socket, drop);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, drop] {
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequest) drop();
        return;
      }
      if (socket->readLine(kMaxRequest + 1) != kRequest) {
        drop();
        return;
      }
      bring_forward_();
      socket->write(kAnswer);
      socket->write("\n");
      socket->disconnectFromServer();
    });
  }
}

void bring_to_front(QWidget* window) {
  // Clearing the minimised state alone keeps a maximised window maximised.
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace velmora::shell
