/*
 * Switches Chromium's sandbox off for an effective root user, unless the variable already holds a
 * value.
 */
#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>

#include "app/shell/sandbox.h"

namespace velmora::shell {

void relax_sandbox_for_root() {
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

}  // namespace velmora::shell
