#include "run/simulation.h"

int main(int argc, char** argv) {
  Simulation sim;
  sim.SetDefaults();
  (void)argc;
  (void)argv;
  return 0;
}
