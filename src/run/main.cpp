// Program entry. For now: banner, defaults, input and set-up of the master; the run over PVM
// slaves comes with the parallel run control.

#include <iostream>

#include "run/banner.h"
#include "run/interrupt.h"
#include "run/simulation.h"

int main(int argc, char** argv) {
  Simulation sim;
  InstallInterruptHandler();
  PrintBanner(std::cout);
  sim.SetDefaults();
  sim.ReadInput(argc, argv);
  sim.Setup(argc, argv, 0, 1);
  return 0;
}
