/*
 * Builds the booking slip's HTML from the configuration, two JSON values and the current time,
 * then hands it to the shell as a new window.
 */
#include "app/booking_slip.h"

#include "common/errors.h"
#include "printouts/slip/slip.h"
#include "velmora/build_settings.h"

namespace velmora {

void open_slip(const HospitalConfig& config, WindowHost& shell, const Clock& clock, const Json& pinfo, const Json& drinfo) {
  const SlipSettings settings = read_slip_settings(config);
  std::string html =
      build_slip_document(settings, pinfo, drinfo, config.img_base64(), clock.now(), build::kServiceWebAddress);
  const std::vector<Screen> screens = display_screen_info(shell);
  // Must stay ahead of front(), which is undefined on an empty vector.
  if (screens.empty()) throw Error("open_slip: the shell lists no screen to size the slip window by");
  const Screen& first = screens.front();
  // A 1920 by 1080 screen gives an 1820 by 980 window.
  shell.open_window({"Print Booking Slip", std::move(html), first.width - 100, first.height - 100});
}

}  // namespace velmora
