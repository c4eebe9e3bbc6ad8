/*
 * Forwards to the shell's virtual screens(), so a test's fake answers too.
 */
#include "app/shell.h"

namespace velmora {

std::vector<Screen> display_screen_info(Shell& shell) { return shell.screens(); }

}  // namespace velmora
