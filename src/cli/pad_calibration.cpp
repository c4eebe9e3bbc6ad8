// The pad layout's calibration page.
#include <memory>

#include "app/storage.h"
#include "cli/command.h"
#include "config/hospital_config.h"
#include "printouts/pad/pad.h"
#include "printouts/pad/print_device.h"

namespace velmora::cli {

// Uses the printers the Context carries, or the platform's when it carries none.
void pad_calibration(Context& c) {
  const StoragePaths paths = resolve_storage_paths();
  // The configuration is read afresh on each run, so an edited layout shows on the next page
  // printed.
  HospitalConfig config;
  config.replace(read_config_as_is(paths.JSON_PATH));
  // Declared outside the if because `printers` may refer to it until the page is printed.
  std::unique_ptr<pad::PrintSystem> platform;
  if (!c.printers) platform = pad::make_platform_print_system();
  pad::PrintSystem& printers = c.printers ? *c.printers : *platform;
  print_calibration(config, printers);
  c.out << "Printed the pad calibration page on the default printer, with the layout of " << paths.JSON_PATH << "\n";
}

}  // namespace velmora::cli
