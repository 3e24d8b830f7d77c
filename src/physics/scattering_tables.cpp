#include "physics/scattering_tables.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <new>
#include <vector>

#include "physics/screening.h"
#include "physics/table_files.h"

namespace {

// `name` with its three extension characters replaced.
std::string WithExtension(std::string name, const char* extension) {
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot + 1);
  return name + extension;
}

// Interval [lo, lo + 1] of an ascending grid for x: bisection from (0, size); an exact node
// value stops the search on that node. Never below 0; size - 1 for x at or beyond the last node.
int GridInterval(const double* grid, int size, double x) {
  int lo = 0, hi = size;
  do {
    const int mid = (lo + hi) / 2;
    if (grid[mid] == x) {
      lo = mid;
      break;
    }
    if (grid[mid] > x) {
      hi = mid;
    } else {
      lo = mid;
    }
  } while (hi - lo != 1);
  return lo;
}

}  // namespace

int TBL::PotentialType(int Z1, int Z2) const {
  return PotentialTypes != nullptr ? PotentialTypeOf(*PotentialTypes, Z1, Z2) : kUniversalPotential;
}

std::string TBL::FileName(int potentialType, int Z1, int Z2) {
  char name[32];
  std::snprintf(name, sizeof name, "%cel%02d%02d_v%d.dat", PotentialLetter(potentialType), Z1, Z2,
                kScatteringTableVersion);
  return name;
}

MaybeError TBL::Init(const List<Atom>& atoms) {
  Atoms = &atoms;
  int i = 0;
  for (const Atom& moving : atoms) {
    if (i >= kMaxSpecies) break;
    int j = 0;
    for (const Atom& struck : atoms) {
      if (j >= kMaxSpecies) break;
      const std::string name = FileName(PotentialType(moving.Z, struck.Z), moving.Z, struck.Z);
      if (ReadBinary(i, j, name, true) == TableOrigin::NotSaved)
        KeepFirstError(FirstError, {301, "# Error: TBL::SaveBinary\n"});
      if (FirstError) return FirstError;
      ++j;
    }
    ++i;
  }
  return std::nullopt;
}

std::unique_ptr<double[]> TBL::NewTable(const char* who) {
  std::unique_ptr<double[]> table(new (std::nothrow) double[kTableValues]());
  if (!table) {
    KeepFirstError(FirstError, {302, std::string("\n# Error: TBL::") + who + ", I Can't Allocate " +
                                         std::to_string(kTableBytes) + " bytes !!\n"});
  }
  return table;
}

TableOrigin TBL::ReadBinary(int i, int j, const std::string& name, bool convertText) {
  const std::string path = TablesDirectory() + WithExtension(name, "lit");
  return ReadOrMakeTable(
      path, TableKind::ScatteringBinary, kScatteringTableVersion, kHeaderBytes + kTableBytes,
      [&](const std::vector<char>& payload) {
        std::unique_ptr<double[]> table = NewTable("LoadBinary");
        if (!table) return false;
        std::memcpy(Header, payload.data(), kHeaderBytes);
        std::memcpy(table.get(), payload.data() + kHeaderBytes, kTableBytes);
        if (std::ostream* out = OutOf(Messages))
          *out << "# Found \033[34m" << path << " \033[0m(100%) OK. \n";
        Tables[i][j] = std::move(table);
        return true;
      },
      [&](std::vector<ByteRange>* save) {
        if (!convertText || !LoadASCII(i, j, name)) return false;
        std::snprintf(Header, sizeof Header, "nE=%2d,n_S=%2d,nV=%1d", kEnergyCount, kImpactCount,
                      kNodeValues);
        *save = {{Header, sizeof Header}, {Tables[i][j].get(), kTableBytes}};
        return true;
      },
      OutOf(Messages));
}

int TBL::LoadBinary(int i, int j, std::string name) {
  return ReadBinary(i, j, name, false) == TableOrigin::Read;
}

int TBL::LoadASCII(int i, int j, std::string name) {
  const std::string path = TablesDirectory() + WithExtension(name, "dat");
  Tables[i][j].reset();
  std::vector<char> payload;
  std::ostream* out = OutOf(Messages);
  if (ReadTableFile(path, TableKind::ScatteringText, kScatteringTableVersion, 0, &payload, out) !=
          TableRead::Usable ||
      payload.size() < static_cast<std::size_t>(kHeaderBytes)) {
    return 0;
  }
  std::unique_ptr<double[]> table = NewTable("LoadASCII");
  if (!table) return 0;
  std::memcpy(Header, payload.data(), kHeaderBytes);
  payload.push_back('\0');
  const char* p = payload.data() + kHeaderBytes;
  int numbers = 0;
  for (char* end = nullptr; numbers < kTableValues; ++numbers, p = end) {
    table[numbers] = std::strtod(p, &end);
    if (end == p) break;
  }
  if (out != nullptr) *out << "# Found ... " << path << "\n";
  if (numbers < kTableValues) {
    if (out != nullptr) {
      ReportUnusableTable(*out, path,
                          std::to_string(numbers) + " of " + std::to_string(kTableValues) +
                              " numbers");
    }
    return 0;
  }
  Tables[i][j] = std::move(table);
  return 1;
}

bool TBL::Generate(int a, int b) {
  if (FirstError) return false;  // the run ends with that error at the end of this step
  const Atom& moving = Atoms->At(a);
  const Atom& struck = Atoms->At(b);
  const int potentialType = PotentialType(moving.Z, struck.Z);
  const std::string name = FileName(potentialType, moving.Z, struck.Z);
  const std::string path = TablesDirectory() + name;
  // One process makes the table; the others that need it wait for its file and read it.
  const TableLock lock(path);
  if (!lock.Held()) {
    KeepFirstError(FirstError, {kFileNotWritten, "# Error: TBL::Generate, cannot make " + path +
                                                     " here: " + std::strerror(errno) + "\n"});
    return false;
  }
  if (LoadASCII(a - 1, b - 1, name)) return true;
  if (std::ostream* out = OutOf(Messages)) {
    *out << "# Generating nuclear stopping table " << name << "\n";
    *out << "# Z1 = " << moving.Z << ",Z2 = " << struck.Z << ",W1 = " << moving.W
         << ",W2 = " << struck.W << "\n";
    out->flush();
  }
  if (!generator_) generator_ = std::make_unique<TC>();
  if (MaybeError error =
          generator_->Init(moving.Z, struck.Z, moving.W, struck.W, kEnergyCount, potentialType)) {
    KeepFirstError(FirstError, std::move(*error));
    return false;
  }
  std::ostream* progress = ErrOf(Messages);
  for (int i = 0; i < kEnergyCount; ++i) generator_->ComputeIndex(i, progress);
  if (progress != nullptr) *progress << "\n";
  MaybeError notSaved = generator_->SAVE_ASCII(path, kEnergyCount);
  generator_->work.reset();  // not needed once the file is written
  if (notSaved) {
    KeepFirstError(FirstError, std::move(*notSaved));
    return false;
  }
  if (!LoadASCII(a - 1, b - 1, name)) {
    KeepFirstError(FirstError, {300, "# Error: TBL::Generate, cannot read back " + path + "\n"});
    return false;
  }
  return true;
}

namespace {

// The node of a projectile of energy E [eV] that goes on as it was, nothing transferred.
ScatteringNode Unscattered(double E) {
  ScatteringNode out{};
  out.ProjectileEnergy = E;
  return out;
}

}  // namespace

ScatteringNode TBL::SpeciesOutsideTables(int a, int b, double E) {
  KeepFirstError(FirstError, {404, "# Error: TBL::Lookup, species " + std::to_string(a) + ", " +
                                       std::to_string(b) + " outside 1.." +
                                       std::to_string(kMaxSpecies) + "\n"});
  return Unscattered(E);
}

ScatteringNode TBL::BeyondTheGrid(double E, double p, int lo, int lo2) {
  char text[256];
  std::snprintf(text, sizeof text,
                "# Error: Maximum energy tabulated reached\n# E= %g eV, p=%g angstroms\n"
                "# nE= %d, np=%d\n",
                E, p, lo, lo2);
  KeepFirstError(FirstError, {407, text});
  return Unscattered(E);
}

ScatteringNode TBL::Lookup(int a, int b, double E, double p) {
  if (a < 1 || a > kMaxSpecies || b < 1 || b > kMaxSpecies) return SpeciesOutsideTables(a, b, E);
  if (!Tables[a - 1][b - 1] && !Generate(a, b)) return Unscattered(E);
  const double* T = Tables[a - 1][b - 1].get();

  const int lo = GridInterval(EnergyGrid, kEnergyCount, E);
  const int lo2 = GridInterval(ImpactGrid, kImpactCount, p);
  if (lo > kEnergyCount - 2 || lo2 > kImpactCount - 2) return BeyondTheGrid(E, p, lo, lo2);

  // Fractions are negative below the first node: linear extrapolation.
  const double fE = (E - EnergyGrid[lo]) / (EnergyGrid[lo + 1] - EnergyGrid[lo]);
  const double fp = (p - ImpactGrid[lo2]) / (ImpactGrid[lo2 + 1] - ImpactGrid[lo2]);
  const double* n00 = T + (lo * kImpactCount + lo2) * kNodeValues;
  const double* n01 = n00 + kNodeValues;
  const double* n10 = n00 + kImpactCount * kNodeValues;
  const double* n11 = n10 + kNodeValues;
  double v[5];
  for (int q = 0; q < 5; ++q) {
    const double lower = n00[q] + fE * (n10[q] - n00[q]);
    const double upper = n01[q] + fE * (n11[q] - n01[q]);
    v[q] = lower + fp * (upper - lower);
  }
  ScatteringNode out;
  out.ProjectileShift = std::min(v[0], 0.0);
  out.RecoilShift = v[1];
  out.RecoilCos = v[2];
  out.ProjectileEnergy = std::min(std::max(v[3], 0.0), E);
  out.RecoilEnergy = std::max(v[4], 0.0);
  out.Reserved5 = 0.0;
  out.Reserved6 = 0.0;
  return out;
}
