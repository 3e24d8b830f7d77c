#include "run/simulation.h"

Simulation::Simulation() : Random(1802, 9373) { Params.CurrentLayer = Layer{}; }

void Simulation::SetDefaults() { SetParameterDefaults(Params); }
