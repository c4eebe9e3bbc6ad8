#pragma once
// Direct pad printing: one booking's details at configured millimetre
// positions on the default printer, as one one-page job.
#include <map>
#include <string>

#include "common/clock.h"
#include "common/json.h"
#include "config/hospital_config.h"

namespace velmora {

namespace pad {
class PrintSystem;  // the platform's printers (print_device.h)
}

// Millimetres to device pixels: mm / 25.4 * dpi, truncated toward zero.
int mm_to_pixels(double mm, int dpi);

// The labels of the printed lines, by key of the patient info object.
extern const std::map<std::string, std::string> LABELS;

// Prints `data` on the default printer of `printers`. Throws on failure.
void direct_print(const HospitalConfig& config, pad::PrintSystem& printers, const Clock& clock,
                  const Json& data);

}  // namespace velmora
