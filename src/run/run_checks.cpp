#include "run/run_checks.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

#include "input/target_description.h"
#include "physics/local_loss.h"
#include "physics/trajectory_integrator.h"
#include "run/slave_pool.h"
#include "transport/ion_transport.h"
#include "support/file_output.h"

namespace {

// A Gaussian energy spread (EnergySpread 2) is taken as reaching this many widths above ENERGY:
// the ion loop draws beyond it about once in 1e9 ions.
constexpr double kGaussianReach = 6.0;

// Largest energy an atom can enter the scattering tables with [eV]: the last node of the energy
// grid (a lookup at or beyond it has no interval).
double LargestTabulatedEnergy() { return EnergyGrid[kEnergyCount - 1]; }

std::string ValueError(const std::string& what) { return "# Error: ReadInput, " + what + "\n"; }

std::string Number(double x) {
  std::ostringstream s;
  s << x;
  return s.str();
}

// Largest ion energy the beam of `record` can have [eV] with the energy spread of `p`.
double LargestIonEnergy(const Parameters& p, const SimulationRecord& record) {
  const double width = std::fabs(EnergySpreadWidth(record.ENERGY, p));
  if (p.EnergySpread == 1) return record.ENERGY + 0.5 * width;
  if (p.EnergySpread == 2) return record.ENERGY + kGaussianReach * width;
  return record.ENERGY;
}

// Species numbers of the projectile of `record`: its leading non-zero slots, or the default
// projectile when there is none.
std::vector<int> ProjectileSpecies(const SimulationRecord& record) {
  std::vector<int> species;
  for (int i = 0; i < kMaxProjectiles && record.Projectiles[i] != 0; ++i) {
    species.push_back(record.Projectiles[i]);
  }
  if (species.empty()) species.push_back(record.DefaultProjectile);
  return species;
}

MaybeError CheckSimulation(const Parameters& p, const SimulationRecord& record, int number) {
  const std::string of = " of simulation " + std::to_string(number);
  if (!(record.Dose > 0.0)) {
    return Error{kValueNotRunnable,
                 ValueError("Dose " + Number(record.Dose) + of + ": must be above 0")};
  }
  // The dose over a window wider than the area of NumberOfImplants ions asks for more ions;
  // beyond what the ion counter holds the simulation would never end.
  if (IonsToCollect(record.NumberOfImplants, p.WinA, p.WinB, record.Dose) >= UINT_MAX - 1) {
    return Error{kValueNotRunnable,
                 ValueError("WinA " + Number(p.WinA) + ", WinB " + Number(p.WinB) + of +
                            ": Dose " + Number(record.Dose) + " over this window needs more than "
                            "the " + std::to_string(UINT_MAX - 1) +
                            " ions a simulation can count")};
  }
  if (record.Miller != 0 && record.DIR == Vector3D(0.0, 0.0, 0.0)) {
    return Error{kValueNotRunnable,
                 ValueError("DIR 0 0 0" + of + ": a beam direction given with Miller must not "
                            "be zero")};
  }
  // Each atom of the ion starts with its share of the energy by mass.
  const std::vector<int> species = ProjectileSpecies(record);
  double mass = 0.0;
  for (int s : species) mass += p.Atoms.At(s).W;
  const double energy = LargestIonEnergy(p, record);
  for (int s : species) {
    const double share = energy * p.Atoms.At(s).W / mass;
    if (share < LargestTabulatedEnergy()) continue;
    std::ostringstream what;
    what << "ENERGY " << record.ENERGY << of << ": an atom of the ion ("
         << p.Atoms.At(s).SpeciesName() << ") would start with " << share
         << " eV, beyond the scattering tables (below " << LargestTabulatedEnergy() << " eV)";
    if (energy != record.ENERGY) what << " with the energy spread";
    return Error{kValueNotRunnable, ValueError(what.str())};
  }
  return std::nullopt;
}

// The species that take part in collisions: every simulation's projectile atoms and every
// layer's sites (a layer without sites takes the first species nobody implants).
std::vector<bool> CollidingSpecies(const Parameters& p,
                                   const List<SimulationRecord>& simulations) {
  std::vector<bool> colliding(static_cast<std::size_t>(p.Atoms.Count()) + 1, false);
  auto mark = [&](int s) {
    if (s >= 1 && s <= p.Atoms.Count()) colliding[static_cast<std::size_t>(s)] = true;
  };
  for (const SimulationRecord& record : simulations) {
    for (int s : ProjectileSpecies(record)) mark(s);
  }
  for (const Layer& layer : p.Layers) {
    if (layer.XTal.Empty()) mark(DefaultBasisSpecies(p.Atoms.Count(), simulations));
    for (const XTalEntry& site : layer.XTal) {
      mark(site.Species1);
      if (site.Fraction1 < 1.0) mark(site.Species2);
    }
  }
  return colliding;
}

}  // namespace

MaybeError CheckRunnable(const Parameters& p, const List<SimulationRecord>& simulations) {
  const double largestImpact = ImpactGrid[kImpactCount - 1];
  if (!(p.InteractionRadius < largestImpact)) {
    return Error{kValueNotRunnable,
                 ValueError("InteractionRadius " + Number(p.InteractionRadius) +
                            ": must be below " + Number(largestImpact) +
                            " A, the largest impact parameter of the scattering tables")};
  }
  if (!(p.ImplantationArea <= kMaxImplantationArea)) {
    return Error{kValueNotRunnable,
                 ValueError("ImplantationArea " + Number(p.ImplantationArea) +
                            ": must be at most " + Number(kMaxImplantationArea) +
                            " A^2 (1 cm^2)")};
  }
  int number = 0;
  for (const SimulationRecord& record : simulations) {
    if (MaybeError error = CheckSimulation(p, record, ++number)) return error;
  }
  const std::vector<bool> colliding = CollidingSpecies(p, simulations);
  for (int s = 1; s <= p.Atoms.Count(); ++s) {
    const Atom& atom = p.Atoms.At(s);
    if (!colliding[static_cast<std::size_t>(s)] || atom.Z < Inel::kMaxZ) continue;
    return Error{kValueNotRunnable,
                 ValueError("Atom " + atom.SpeciesName() + " " + std::to_string(atom.Z) +
                            ": atomic numbers of " + std::to_string(Inel::kMaxZ) +
                            " or more are beyond the local inelastic loss tables, and this "
                            "species takes part in collisions")};
  }
  return std::nullopt;
}

MaybeError CheckOutputDirectory(const std::string& dir, const std::string& hstFile,
                                int simulations) {
  const std::string refused = "# Error: ReadInput, The output directory " + dir;
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  if (made || !std::filesystem::is_directory(dir)) {
    const std::string reason = made ? made.message() : std::strerror(ENOTDIR);
    return Error{kFileNotWritten, refused + " cannot be made: " + reason + "\n"};
  }

  // The longest result file name: the joined profile's picture "<HSTFile>OO_SS.png".
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%02d_%02d.png", simulations, 9);
  const std::string longest = hstFile + numbers;
  errno = 0;
  const long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
  const std::size_t nameMax = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
  if (longest.size() > nameMax) {
    return Error{kFileNotWritten,
                 refused + " takes file names of at most " + std::to_string(nameMax) +
                     " characters: HSTFile[ " + hstFile + " ] makes result files such as " +
                     longest + " (" + std::to_string(longest.size()) + " characters)\n"};
  }

  // A file made and removed again: the directory takes the run's files.
  std::string probe = dir + "/.vyrant-write-test-XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd < 0) {
    return Error{kFileNotWritten,
                 refused + " does not take files: " + std::strerror(errno) + "\n"};
  }
  close(fd);
  unlink(probe.c_str());
  return std::nullopt;
}
