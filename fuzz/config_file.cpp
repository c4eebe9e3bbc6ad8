// The configuration file's reader over any file content: start-up never
// crashes on it, and whatever it loads can be updated and written back.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/clock.h"
#include "common/errors.h"
#include "config/hospital_config.h"
#include "fuzz_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  static const fuzzing::Folder folder("config_file");
  folder.empty();
  const std::string path = folder.path() + "/Hospital_config.json";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  HospitalConfig config;
  const FixedClock clock(LocalTime{2026, 12, 21, 9, 0, 0});
  try {
    initialize_config(config, path, clock, folder.path() + "/no-image.png");
  } catch (const StartupError&) {
    return 0;  // the defaults could not be written: start-up would end with this message
  }
  try {
    (void)read_slip_settings(config);
    (void)read_report_header(config);
    (void)read_pad_settings(config);
  } catch (const Error&) {
  }
  Json update = Json::object();
  update["hospital_name"] = std::string(reinterpret_cast<const char*>(data), size < 16 ? size : 16);
  try {
    config.update_hospital(update);
    // What was written is read back as the same configuration.
    HospitalConfig again;
    initialize_config(again, path, clock, folder.path() + "/no-image.png");
    if (again.load().kind != ConfigLoad::Kind::loaded || again.snapshot() != config.snapshot()) __builtin_trap();
  } catch (const Error&) {
  } catch (const std::exception&) {
  }
  return 0;
}
