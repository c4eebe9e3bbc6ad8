// Printing a slip on Windows: the web engine prints the page on the GDI
// printer as an image of it (a GDI printer takes no PDF).
#include "app/shell/slip_window.h"

namespace velmora::shell {

void SlipWindow::print_page_on_printer() {
  print(printer_.get());  // asynchronous: ends in printFinished
}

}  // namespace velmora::shell
