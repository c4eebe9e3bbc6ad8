/*
 * Passes the screen query straight to the shell, caching nothing.
 */
#include "app/window_host.h"

namespace velmora {

std::vector<Screen> display_screen_info(WindowHost& shell) { return shell.screens(); }

}  // namespace velmora
