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
// positions, in their order, each at its position plus the layout's offset,
// with the settings read from `config` (copied under its lock, which is
// released before the first printer call). Throws Error saying what failed;
// a job that has started is then aborted.
void direct_print(const HospitalConfig& config, pad::PrintSystem& printers, const Clock& clock, const Json& data);

// The same with settings already read.
void direct_print(const PadSettings& settings, pad::PrintSystem& printers, const Clock& clock, const Json& data);

// Throws Error saying what is wrong when `layout`, a layout section, holds
// settings that pad printing would refuse (positions, font_size, offset),
// so that a layout is checked before it is stored.
void check_pad_layout(const Json& layout);

// The calibration page, printed on the default printer of `printers` as one
// job: millimetre rulers along the top and the left edge of the printable
// area (a tick each millimetre, longer ones each 5 and 10, numbered each 10),
// and for each key of the layout's positions its label with the top-left
// corner of its cell at the position plus the offset, where a small cross
// marks that point. Held over a pad, it shows where each line lands. The
// settings are read and checked as direct_print does, before the printer is
// reached. Throws Error saying what failed.
void print_calibration(const HospitalConfig& config, pad::PrintSystem& printers);
void print_calibration(const PadSettings& settings, pad::PrintSystem& printers);

// The calibration page's measures, in millimetres.
namespace calibration {
inline constexpr int kRulerAcross = 200;  // the top ruler, from the printable area's left edge
inline constexpr int kRulerDown = 280;    // the left ruler, from its top edge
inline constexpr double kTick = 2, kFiveTick = 3.5, kTenTick = 5;
// The number of a ten-millimetre tick has the top-left corner of its cell
// this far beyond the tick and inward from the edge.
inline constexpr double kNumberGap = 0.5;
inline constexpr double kCrossArm = 2;  // from the anchor to each end of the cross
}  // namespace calibration

}  // namespace velmora
