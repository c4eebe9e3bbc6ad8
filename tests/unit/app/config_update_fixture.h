#pragma once
// The fixture of the update_hospital_config tests: a configuration file in a
// temporary folder, loaded as at start-up.
#include <gtest/gtest.h>

#include <string>

#include "config/hospital_config.h"
#include "support/temp_dir.h"

namespace velmora {

class ConfigUpdate : public ::testing::Test {
 protected:
  void start_with(const std::string& content) {
    testing::write_file(json_path, content);
    start();
  }
  void start() { initialize_config(config, json_path, dir / "no-image.png"); }
  // A configuration loaded afresh from the file, as at the next start.
  Json restarted() {
    HospitalConfig again;
    initialize_config(again, json_path, dir / "no-image.png");
    return again.snapshot();
  }

  testing::TempDir dir;
  std::string json_path = dir / "Hospital_config.json";
  HospitalConfig config;
};

}  // namespace velmora
