#pragma once
// One running copy per storage folder. The first start takes the folder's
// lock and listens on a local socket (a named pipe on Windows) named after the
// folder; a later start on the same folder asks that copy to bring its window
// to the front and ends, so two windows never work on the same files.
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/instance_lock.h"

class QLocalServer;
class QWidget;

namespace velmora::shell {

// The name the running copy of `storage_dir` listens on: the same for every
// way of writing the folder's path, different for different folders.
QString instance_server_name(const std::string& storage_dir);

// How a start stands towards its storage folder.
struct InstanceClaim {
  enum class Outcome {
    kFirst,        // `lock` is this start's: it starts up and answers later starts
    kUnguarded,    // the lock file cannot be made: start-up goes on as the folder allows, answering nobody
    kShown,        // another copy runs and has brought its window forward: this start ends, status 0
    kUnreachable,  // another copy holds the lock and did not answer in time: this start ends with `message`
  };
  Outcome outcome = Outcome::kUnguarded;
  std::unique_ptr<InstanceLock> lock;
  std::string message;
};

// Takes the lock of `storage_dir` or, while another process holds it, asks
// that copy to bring its window forward, asking again for up to `patience`:
// a copy that started at the same moment may not listen yet. When the holder
// ends meanwhile, the lock becomes this start's. Reads and writes nothing in
// the folder but its lock file, and needs no application object (a later
// start needs no display).
InstanceClaim claim_storage_folder(const std::string& storage_dir, std::chrono::milliseconds patience);

// The running copy's side. Each request of a later start runs `bring_forward`
// on the GUI thread and is answered once it has run.
class InstanceServer final : public QObject {
  Q_OBJECT
 public:
  InstanceServer(const QString& name, std::function<void()> bring_forward, QObject* parent = nullptr);

  // Starts listening, in place of a socket a killed copy left behind. Answers
  // false with `error` set when it cannot.
  bool listen(QString* error);
  // Stops listening and removes the socket.
  void close();

 private:
  void accept_pending();

  QLocalServer* server_;
  QString name_;
  std::function<void()> bring_forward_;
};

// Shows `window` as it was before it was minimised, on top of the other
// windows and active.
void bring_to_front(QWidget* window);

}  // namespace velmora::shell
