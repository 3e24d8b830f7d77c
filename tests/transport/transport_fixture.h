#pragma once
// Shared set-up of the transport tests: the physics table directory in the build tree (tables
// generated once there are reused by later runs), a scratch working directory for result files,
// small helpers to build particles, scattering tables with known values and input files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/test_files.h"
#include "input/parameters.h"
#include "physics/scattering_tables.h"
#include "run/local_run.h"
#include "target/species.h"

namespace transport_test {

namespace fs = std::filesystem;

// <build dir>/tables, shared by every test run (the test executable lives in <build dir>/tests).
inline std::string TableDirectory() {
  return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "tables").string();
}

inline void UseBuildTables() {
  static bool done = false;
  if (done) return;
  done = true;
  PrepareTableDirectory(TableDirectory(), VYRANT_SOURCE_DIR "/data/density");
}

// A fresh directory that is the working directory while it lives.
class ScratchDirectory {
 public:
  ScratchDirectory() : path_(dir_.Path().substr(0, dir_.Path().size() - 1)) {}
  const std::string& Path() const { return path_; }

 private:
  testfs::ScratchWorkDir dir_{"vyrant-transport-"};
  std::string path_;
};

// Scattering table of pair (a, b) whose every node holds the same seven values: the lookup then
// returns exactly these values (clamped as the lookup clamps them) for any energy and impact
// parameter inside the grid.
inline void SetConstantTable(TBL& tables, int a, int b, double projectileShift, double recoilShift,
                             double recoilCos, double projectileEnergy, double recoilEnergy) {
  auto table = std::make_unique<double[]>(TBL::kTableValues);
  const double node[kNodeValues] = {projectileShift, recoilShift, recoilCos, projectileEnergy,
                                    recoilEnergy, 0.0, 0.0};
  for (int i = 0; i < TBL::kTableValues; ++i) table[i] = node[i % kNodeValues];
  tables.Tables[a - 1][b - 1] = std::move(table);
}

// The atoms of most tests: B (1), Si (2), As (3), F (4).
inline List<Atom> StandardAtoms() {
  List<Atom> atoms;
  atoms.Add(Atom("B", 11.009, 5, 1400.0));
  atoms.Add(Atom("Si", 28.086, 14, 519.0));
  atoms.Add(Atom("As", 74.922, 33, 282.0));
  atoms.Add(Atom("F", 18.998, 9, 0.0));
  return atoms;
}

inline Particle MovingParticle(int species, const Vector3D& position, const Vector3D& direction,
                               double energy) {
  Particle p;
  p.Species = p.Species1 = static_cast<std::uint8_t>(species);
  p.R = p.Abs = p.Org = position;
  p.Dir = direction;
  p.Energy = energy;
  p.Status = kProjectile;
  p.Weight = 1.0;
  return p;
}

// Input of a Si(100) wafer (diamond lattice of species 2, Si) with B, Si, As, F as species 1..4;
// `extra` adds or overrides keywords (later keywords win).
inline std::string SiliconInput(const std::string& extra) {
  return "Atom B 5 11.009 1400\n"
         "Atom Si 14 28.086 519\n"
         "Atom As 33 74.922 282\n"
         "Atom F 9 18.998 0\n"
         "Projectiles 1 0\n"
         "ENERGY 10000\n"
         "NumberOfImplants 1000\n"
         "Seed1 1234 Seed2 5678\n"
         "XTal 2 6 0 0 0 15\n"
         "XTal 2 6 0.25 0.25 0.25 15\n" +
         extra + "\n";
}

}  // namespace transport_test
