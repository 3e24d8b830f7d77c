#include "run/local_run.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <system_error>

#include "damage/damage3d.h"
#include "input/target_description.h"
#include "results/histogram.h"
#include "support/fatal.h"

namespace {

// A stream buffer that drops everything.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

NullBuffer& Discard() {
  static NullBuffer buffer;
  return buffer;
}

}  // namespace

bool PrepareTableDirectory(const std::string& directory, const std::string& densitySource) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(directory, error);
  if (!fs::is_directory(directory, error)) return false;
  for (const auto& entry : fs::directory_iterator(densitySource, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 5 || name[0] != 'N' || name.substr(name.size() - 4) != ".den") continue;
    const fs::path link = fs::path(directory) / name;
    if (!fs::exists(link, error)) fs::create_symlink(fs::absolute(entry.path()), link, error);
  }
  const std::string prefix = directory.back() == '/' ? directory : directory + "/";
  ::setenv("TABLES3DDIR", prefix.c_str(), 1);
  ::setenv("EDTDIR", prefix.c_str(), 1);
  return true;
}

bool WriteInputFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

LocalRun::LocalRun(const std::string& inputFile, bool quiet) : quiet_(quiet) {
  Quiet(true);
  sim_ = std::make_unique<Simulation>();
  Simulation& sim = *sim_;
  std::string argument = inputFile;
  char program[] = "vyrant";
  char* argv[] = {program, argument.data(), nullptr};
  sim.SetDefaults();
  sim.ReadInput(2, argv);
  sim.Setup(2, argv, 1, 0);
  Quiet(false);
  Begin(0);
}

LocalRun::~LocalRun() { Quiet(false); }

void LocalRun::Quiet(bool on) {
  if (!quiet_) return;
  if (on && savedCout_ == nullptr) {
    savedCout_ = std::cout.rdbuf(&Discard());
  } else if (!on && savedCout_ != nullptr) {
    std::cout.rdbuf(savedCout_);
    savedCout_ = nullptr;
  }
}

void LocalRun::Begin(int index) {
  Quiet(true);
  index_ = index;
  int i = 0;
  for (const SimulationRecord& r : sim_->Simulations) {
    if (i++ == index) {
      sim_->BeginSimulation(r, index);
      break;
    }
  }
  Quiet(false);
}

void LocalRun::TransportOne() {
  sim_->RunIon();
  // The damage file of a single process, at the end of an ion that brought it due.
  Damage3D& damage = sim_->Damage;
  if (damage.SaveDue) {
    if (MaybeError error = damage.Save(sim_->OutputDirectory)) Fatal(*error);
    damage.SaveDue = false;
  }
  ++ions_;
  for (const Particle& q : sim_->Transport.FinishedList) collisionSteps_ += q.Collisions;
}

void LocalRun::Run(unsigned n) {
  Simulation& sim = *sim_;
  Quiet(true);
  for (unsigned k = 0; k < n; ++k) {
    TransportOne();
    for (const Particle& q : sim.Transport.FinishedList) {
      FinishedParticle f;
      f.Ion = static_cast<int>(ions_ - 1);
      f.Species = q.Species;
      f.Status = q.Status;
      f.Depth = sim.Transport.Engine.CrystalFrame.RowDot(0, q.Abs);
      f.Weight = q.Weight;
      f.PathLength = q.PathLength;
      f.Collisions = q.Collisions;
      finished_.push_back(f);
    }
    // In a parallel run the worker's grid is replaced by the master's after the master has
    // folded the worker's increment into it. Here both are one grid: take the increment out
    // again so that the collector adds it exactly once.
    Grid3D& defects = sim.Damage.Defects;
    const Grid3D& increment = sim.Damage.Increment;
    if (defects.ZMin == increment.ZMin && defects.ZMax == increment.ZMax &&
        defects.DZ == increment.DZ) {
      for (std::size_t i = 0; i < kDamageCells; ++i) defects.Data[i] -= increment.Data[i];
      sim.Damage.IonDefects = 0.0;
    }
    sim.CollectIon();
  }
  Quiet(false);
}

void LocalRun::Save() {
  Quiet(true);
  sim_->SaveResults(index_ + 1);
  Quiet(false);
}

DepthMoments LocalRun::Moments(int species, int status) const {
  std::vector<double> depths, weights;
  for (const FinishedParticle& f : finished_) {
    if (f.Species != species || f.Status != status) continue;
    depths.push_back(f.Depth);
    weights.push_back(f.Weight);
  }
  return MomentsOf(depths, weights);
}
