#pragma once
// Driving a QWebEnginePage from a test, offscreen: load an HTML text and run
// a script in it, each waiting in an event loop of its own for the answer;
// and the main function of such a test program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <string>

#include "app/shell/sandbox.h"

namespace velmora::testing {

// Loads `html` into `page` and answers whether it loaded (false after a
// minute without an answer).
inline bool load_html(QWebEnginePage& page, const std::string& html) {
  QEventLoop loop;
  bool ok = false;
  auto connection = QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&](bool success) {
    ok = success;
    loop.quit();
  });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  page.setHtml(QString::fromStdString(html));
  loop.exec();
  QObject::disconnect(connection);
  return ok;
}

// The value of `code` run in the page's main world (invalid after 30 s
// without an answer).
inline QVariant run_js(QWebEnginePage& page, const QString& code) {
  QEventLoop loop;
  QVariant result;
  page.runJavaScript(code, [&](const QVariant& v) {
    result = v;
    loop.quit();
  });
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
  return result;
}

// Runs the program's tests in a Qt application with the web engine offscreen
// (unless QT_QPA_PLATFORM says otherwise), its sandbox off when run as root.
inline int run_web_engine_tests(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  velmora::shell::relax_sandbox_for_root();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace velmora::testing
