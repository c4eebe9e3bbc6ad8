#pragma once
// The booking slip: an A6 HTML document, shown in a print window of its own.
#include <string>

#include "common/clock.h"
#include "common/json.h"
#include "config/hospital_config.h"

namespace velmora {

// The slip document for one booking. Throws Error when pinfo or drinfo is
// not an object or phidcode is not text.
std::string build_slip_document(const SlipSettings& settings, const Json& pinfo, const Json& drinfo,
                                const std::string& img_base64, const LocalTime& now, const std::string& web_address);

}  // namespace velmora
