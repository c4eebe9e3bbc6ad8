#pragma once
// Direct pad printing: one booking's details at configured millimetre
// positions on the default printer, as one one-page job.
#include <map>
#include <string>

#include "common/clock.h"
#include "common/json.h"
#include "config/hospital_config.h"
#include "printouts/pad/print_job.h"  // mm_to_pixels

namespace velmora {

namespace pad {
class PrintSystem;  // the platform's printers (print_device.h)
}

// The labels of the printed lines, by key of the patient info object. The
// key `date` prints "Date"; a key with no label prints the key itself.
extern const std::map<std::string, std::string> LABELS;

// Prints `data`, the patient info object, on the default printer of
// `printers`: one line "<label> : <value>" for each key of the layout's
// positions, in their order, with the settings read from `config` (copied
// under its lock, which is released before the first printer call). Throws
// Error saying what failed; a job that has started is then aborted.
void direct_print(const HospitalConfig& config, pad::PrintSystem& printers, const Clock& clock, const Json& data);

// The same with settings already read.
void direct_print(const PadSettings& settings, pad::PrintSystem& printers, const Clock& clock, const Json& data);

}  // namespace velmora
