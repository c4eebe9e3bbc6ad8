// The velmora program: the clinic front desk's client.
#include "app/shell/program.h"
#include "common/running_mark.h"

int main(int argc, char** argv) {
  velmora::mark_program_running();
  return velmora::shell::run_program(argc, argv);
}
