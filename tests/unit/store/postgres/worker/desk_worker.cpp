// One desk of its own process for the tests of several desks booking at
// once on the shared register. Arguments: the register settings (JSON) and
// the desk's name. It books new patients one after the other, saying
// "ok PHID" for each booking acknowledged and "fail MESSAGE" for each that
// failed, until a line "stop" arrives on standard input; then it says
// "stopped", waits for "check", says "seen PHID" for every booking it can
// read on the register, and "done".
#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "common/clock.h"
#include "store/pg/pg_register.h"

int main(int argc, char** argv) {
  using namespace velmora;
  if (argc != 3) {
    std::cerr << "usage: pg_desk_worker SETTINGS DESK\n";
    return 2;
  }
  PgRegister desk(parse_register_settings(Json::parse(argv[1])));
  const std::string name = argv[2];
  std::atomic<bool> stop{false}, check{false};
  std::thread input([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "stop") stop = true;
      if (line == "check") check = true;
    }
    stop = true;
    check = true;
  });
  SystemClock clock;
  while (!stop) {
    try {
      const std::int64_t phid = desk.generate_phid();
      desk.save_booking(clock, {phid, "Patient " + std::to_string(phid) + " of " + name, "", 30, "F",
                                "9" + std::to_string(1000000000 + phid), "", 100, "New", "Dr. " + name});
      std::cout << "ok " << phid << std::endl;
    } catch (const std::exception& e) {
      std::cout << "fail " << e.what() << std::endl;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::cout << "stopped" << std::endl;
  while (!check) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int tries = 0;; ++tries) {
    try {
      for (const Json& row : get_history(desk, "", "9999-12-31", "all")) std::cout << "seen " << row["phid"] << "\n";
      break;
    } catch (const std::exception& e) {
      if (tries >= 20) {
        std::cout << "fail " << e.what() << std::endl;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  std::cout << "done" << std::endl;
  input.detach();
  std::_Exit(0);
}
