#pragma once
// The booking slip's window: the slip document for one booking, shown by the
// shell in a print window of its own.
#include "app/window_host.h"
#include "common/clock.h"
#include "common/json.h"
#include "config/hospital_config.h"

namespace velmora {

// Builds the slip from the configuration's settings and QR image and asks the
// shell for a window of the first screen's size less 100 pixels each way.
// Throws Error when the slip cannot be made or the shell lists no screen.
void open_slip(const HospitalConfig& config, WindowHost& shell, const Clock& clock, const Json& pinfo, const Json& drinfo);

}  // namespace velmora
