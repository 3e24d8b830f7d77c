#pragma once
// Checks the run layer makes once the input is read and before any PVM daemon or slave is
// started, so that a run that cannot complete ends at once with one clear line instead of after
// (or in the middle of) its simulations: values that only the physics tables or the dose
// splitting can judge, and the output directory with the names of the files to be written there.

#include <string>

#include "input/parameters.h"
#include "support/error.h"
#include "support/list.h"

// Status of a value no simulation can run with.
constexpr int kValueNotRunnable = 604;

// Largest ImplantationArea [Angstrom^2]: one square centimetre. One simulated ion cannot stand
// for more of the wafer, and the damage grid's lateral cells (of side sqrt(ImplantationArea),
// kept in single precision and sent to the slaves) stay finite far beyond it.
constexpr double kMaxImplantationArea = 1e16;

// The values of `p` and of every simulation to run (`simulations`, after dose splitting) that
// the reader cannot judge alone. The first one no simulation can run with is an error (604)
// naming the keyword, the value and, for a simulation's value, the simulation: a Dose of 0 or
// less; a Dose over the window (WinA, WinB) that needs more ions than the ion counter holds; an
// ion whose atoms (each with its share of ENERGY by mass, the energy spread included)
// start beyond the scattering tables; a beam direction DIR of (0, 0, 0) with Miller; an
// InteractionRadius at or beyond the tables' largest impact parameter; an ImplantationArea above
// kMaxImplantationArea; a species that takes part in collisions (implanted, or on a layer's
// sites, a layer without sites taking the first species nobody implants) with an atomic number
// beyond the local inelastic loss tables.
[[nodiscard]] MaybeError CheckRunnable(const Parameters& p,
                                       const List<SimulationRecord>& simulations);

// The output directory `dir` of a run that simulates: it must be a directory the run can write
// in, and hold file names as long as the longest result file name of the run (HSTFile[ `hstFile`
// with the simulation and species numbers and ".png"). An error (status 301) naming the directory
// (and the name) and the reason otherwise; nothing is left in the directory.
[[nodiscard]] MaybeError CheckOutputDirectory(const std::string& dir, const std::string& hstFile,
                                              int simulations);
