// The velmora program: the clinic front desk's client.
#include "app/shell/program.h"

int main(int argc, char** argv) { return velmora::shell::run_program(argc, argv); }
