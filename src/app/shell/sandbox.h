#pragma once
// The web engine's process sandbox and the account the program runs under.

namespace velmora::shell {

// Chromium cannot sandbox its processes when the program runs as root on
// Linux: there, unless QTWEBENGINE_DISABLE_SANDBOX already says otherwise, the
// sandbox is switched off for this run. Elsewhere nothing changes. Called
// before the web engine starts.
void relax_sandbox_for_root();

}  // namespace velmora::shell
