#pragma once
// The Qt-free steps of start-up, in their order.
#include <memory>

#include "app/storage.h"
#include "config/hospital_config.h"
#include "store/booking_store.h"

namespace velmora {

struct CoreState {
  StoragePaths paths;
  HospitalConfig config;
  std::unique_ptr<BookingStore> store;
};

// Steps 1 to 6: storage folder and paths, the configuration, the store.
// Throws StartupError naming what failed.
void start_core(CoreState& state);

}  // namespace velmora
