#include "app/shell/program.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QWebEngineProfile>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "app/api.h"
#include "app/backup_schedule.h"
#include "app/desk_state.h"
#include "app/shell/document_scheme.h"
#include "app/shell/main_window.h"
#include "app/shell/memory_reuse.h"
#include "app/shell/page_bridge.h"
#include "app/shell/qt_shell.h"
#include "app/shell/sandbox.h"
#include "app/shell/single_instance.h"
#include "app/shell/web_page.h"
#include "app/signin/login.h"
#include "app/signin/login_page.h"
#include "app/startup.h"
#include "app/storage.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/paths.h"
#include "printouts/pad/print_device.h"
#include "velmora/build_settings.h"

namespace velmora::shell {
namespace {

// The storage folder once start-up has resolved it: where a failed start is
// noted.
std::string noted_storage_dir;

// While the message box of a failed start is made, a fatal message of Qt's
// (no display to show it on) ends the program at once: the sentence has been
// said on standard error already.
void quiet_message_handler(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type == QtFatalMsg) std::_Exit(1);
}

// Shows `sentence` in a message box before any window (a desk has no console
// to read standard error on), making the application object when there is
// none yet. Not on a platform no one sees (offscreen, minimal).
void show_startup_failure(const std::string& sentence) {
  qInstallMessageHandler(quiet_message_handler);
  std::unique_ptr<QApplication> own;
  if (!QCoreApplication::instance()) {
    static char name[] = "velmora";
    static int box_argc = 1;
    static char* box_argv[] = {name, nullptr};
    own = std::make_unique<QApplication>(box_argc, box_argv);
  }
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Velmora cannot start"), QString::fromStdString(sentence),
                  QMessageBox::Ok);
  box.exec();
}

// Every failed start ends here, with one sentence: one line on standard
// error, the note "startup" in the status file where the storage folder can
// be written, a message box unless `can_show` is false (the window system
// itself failed), and exit status 1.
[[noreturn]] void fail_startup(const std::string& what, bool can_show = true) {
  static bool failing = false;
  std::string line = what;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "velmora: %s\n", line.c_str());
  std::fflush(stderr);
  if (!failing) {
    failing = true;
    if (!noted_storage_dir.empty()) note_startup_outcome(noted_storage_dir, SystemClock(), line);
    if (can_show) show_startup_failure(line);
  }
  std::_Exit(1);
}

// While the application object is made, Qt's own messages are held back: a
// failure to reach the window system becomes our one line instead.
QtMessageHandler previous_handler = nullptr;
void startup_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    QString first = message.section(QLatin1Char('\n'), 0, 0).trimmed();
    fail_startup("cannot start the window system: " + first.toStdString(), /*can_show=*/false);
  }
  (void)context;
}

// How long a start waits for the copy that holds its storage folder to
// answer: long enough for a copy started at the same moment to come up.
constexpr std::chrono::seconds kAnswerPatience{20};

// The storage folder, as start-up's first step resolves it, failing with the
// same line as that step.
std::string storage_folder() {
  try {
    return get_app_storage_dir();
  } catch (const StartupError& e) {
    fail_startup(e.what());
  } catch (const std::exception& e) {
    fail_startup(std::string("start-up failed: ") + e.what());
  }
}

// The main window, or once it has closed, the windows still open; a question
// or dialog that the operator has to answer first stays in front of them.
void bring_windows_forward(MainWindow* main) {
  QWidget* modal = QApplication::activeModalWidget();
  if (main && main->isVisible()) {
    bring_to_front(main);
  } else {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible() && window != modal) bring_to_front(window);
  }
  if (modal) bring_to_front(modal);
}

// The application, made once the web engine's scheme is known to it. The
// program takes no arguments, Qt's and the web engine's own switches
// neither (-platform, --webEngineArgs --disable-web-security, ...): the
// application sees the program's name alone. Qt keeps both for its lifetime.
std::unique_ptr<QApplication> make_application(int argc, char** argv) {
  // The program keeps no log: the web engine's report of its graphics set-up
  // at every start is not for the operator.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  DocumentScheme::register_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  previous_handler = qInstallMessageHandler(startup_message_handler);
  static char fallback_name[] = "velmora";
  static int app_argc = 1;
  static char* app_argv[] = {argc > 0 && argv[0] ? argv[0] : fallback_name, nullptr};
  auto app = std::make_unique<QApplication>(app_argc, app_argv);
  QApplication::setApplicationName(QStringLiteral("Velmora"));
  qInstallMessageHandler(previous_handler);
  return app;
}

// The register's automatic backups: one now, then every 24 hours, on a
// thread of their own (the program ends with _Exit, so they live as long
// as it does). A shared register is backed up on its server.
std::unique_ptr<BackupSchedule> start_register_backups(CoreState& core, const Clock& clock) {
  if (!core.store) return nullptr;
  return start_backups(*core.store, core.paths, std::filesystem::path(core.paths.DB_PATH).parent_path().string(),
                       clock);
}

// The main window with the login page, showing the desk's state.
MainWindow* open_main_window(QtShell& shell, const Screen& screen, const DeskState& desk_state) {
  MainWindow* window = nullptr;
  try {
    window = shell.create_main_window(screen, signin::login_page_html());
  } catch (const std::exception& e) {
    fail_startup(std::string("cannot create the main window: ") + e.what());
  }
  window->show_desk_state([&desk_state] { return desk_state.snapshot(); });
  window->show();
  return window;
}

// Later starts on this storage folder reach this copy from here on; until
// then they wait for it. Null when this copy holds no lock to serve.
InstanceServer* serve_later_starts(const InstanceClaim& claim, const std::string& storage_dir, MainWindow* window,
                                   QApplication& app) {
  if (!claim.lock) return nullptr;
  QPointer<MainWindow> main = window;
  auto* instances = new InstanceServer(
      instance_server_name(storage_dir), [main] { bring_windows_forward(main); }, &app);
  QString error;
  if (!instances->listen(&error)) {
    std::fprintf(stderr, "velmora: later starts cannot reach this one: %s\n", error.toLocal8Bit().constData());
    std::fflush(stderr);
  }
  return instances;
}

}  // namespace

int run_program(int argc, char** argv) {
  keep_new_files_private();  // the storage folder, the register and its backups hold patient data
  relax_sandbox_for_root();
  keep_freed_memory_for_reuse();

  // One running copy per storage folder: a later start brings the running
  // copy's window forward and ends before it reads or writes the
  // configuration or the store, and before it needs a display.
  const std::string storage_dir = storage_folder();
  InstanceClaim claim = claim_storage_folder(storage_dir, kAnswerPatience);
  if (claim.outcome == InstanceClaim::Outcome::kShown) return 0;
  if (claim.outcome == InstanceClaim::Outcome::kUnreachable) fail_startup(claim.message);
  // The folder is this copy's from here on (its status file too).
  noted_storage_dir = storage_dir;

  // Storage folder, configuration, booking store.
  CoreState core;
  try {
    start_core(core);
  } catch (const std::exception& e) {
    fail_startup(e.what());
  }

  const std::unique_ptr<QApplication> app = make_application(argc, argv);
  // Nothing of a run is kept: the web view's profile is off the record.
  auto* profile = new QWebEngineProfile(app.get());
  install_bridge_script(profile);
  auto* documents = new DocumentScheme(app.get());
  documents->install(profile);
  ServiceTrust trust(QString::fromUtf8(build::kServiceCaFile));

  // The one Api: the bridge hands every call to it.
  const Api* api = nullptr;
  BridgeHost host([&api](const std::string& method, const Json& args) { return api->answer(method, args); },
                  Api::method_names(), Api::refuse);
  QtShell shell(profile, &trust, &host, documents);

  // The first screen.
  const std::vector<Screen> screens = display_screen_info(shell);
  if (screens.empty()) fail_startup("no screen to show the window on");
  const Screen screen = screens.front();

  // The page bridge's object.
  SystemClock clock;
  const std::unique_ptr<BackupSchedule> backups = start_register_backups(core, clock);
  std::unique_ptr<pad::PrintSystem> printers = pad::make_platform_print_system();
  BackupSchedule* schedule = backups.get();
  const DeskState desk_state(storage_dir, core.register_unwritable, core.shared_server, clock,
                             [schedule] { return schedule ? schedule->last_note() : Json(nullptr); });
  Api the_api(ApiContext{&core.config, core.bookings(), &shell, &clock, printers.get(), documents_dir(),
                         signin::build_login_settings(), &desk_state});
  api = &the_api;

  MainWindow* window = open_main_window(shell, screen, desk_state);
  note_startup_outcome(storage_dir, clock, "");
  InstanceServer* instances = serve_later_starts(claim, storage_dir, window, *app);

  // The event loop until the last window has closed; nothing runs after it
  // but closing the socket of later starts (a call still running on a worker
  // is not waited for).
  const int status = app->exec();
  if (instances) instances->close();  // the socket goes; the lock goes with the process
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace velmora::shell
