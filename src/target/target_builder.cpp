#include "target/target_builder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <numeric>
#include <sstream>
#include <vector>

#include "physics/table_files.h"
#include "support/error.h"
#include "target/density_superposition.h"
#include "target/species.h"

namespace {
constexpr int kMaxTableSpecies = 9;  // species numbers with a slot in the table name counts
constexpr int kRadialTables = 11;    // radial tables for species numbers 0..10
constexpr double kDegree = 0.017453292519943295;

// The diamond basis of one species: two face-centred sublattices a quarter diagonal apart.
void AddDiamondBasis(Layer& layer, int species) {
  XTalEntry e;
  e.Species1 = e.Species2 = species;
  e.Fraction1 = 1.0;
  e.LatticeType = kFaceCentered;
  e.Ed1 = e.Ed2 = 15.0;
  e.Position = Vector3D(0.0, 0.0, 0.0);
  layer.XTal.Add(e);
  e.Position = Vector3D(0.25, 0.25, 0.25);
  layer.XTal.Add(e);
}

Error LayerError(int layerNumber, const std::string& reason) {
  std::ostringstream msg;
  msg << "# Error: Target::BuildTarget, Layer " << layerNumber << ": " << reason << "\n";
  return {401, msg.str()};
}

// Rejects what the crystal, the species counts and the radial tables have no room for, before
// any expensive work starts.
MaybeError CheckLayers(const List<Layer>& layers, int atoms) {
  if (layers.Count() > kMaxLayers) {
    std::ostringstream msg;
    msg << "# Error: Target::BuildTarget, Too many layers: " << layers.Count() << " (at most "
        << kMaxLayers << ")\n";
    return Error{601, msg.str()};
  }
  const int maxSpecies = std::min(kMaxTableSpecies, atoms);
  int n = 0;
  for (const Layer& layer : layers) {
    ++n;
    int entry = 0;
    for (const XTalEntry& e : layer.XTal) {
      ++entry;
      const bool first = e.Species1 >= 1 && e.Species1 <= maxSpecies;
      const bool second = e.Species2 >= 0 && e.Species2 <= maxSpecies;
      if (!first || !second) {
        std::ostringstream reason;
        reason << "atom entry " << entry << " names species " << e.Species1 << "/" << e.Species2
               << "; species must be atoms 1 to " << maxSpecies << " of the atom list";
        return LayerError(n, reason.str());
      }
    }
    Vector3D cell = layer.LatticeParameter;
    if (cell == kZeroVector) cell = Vector3D(5.431, 5.431, 5.431);
    const double ca = std::cos(layer.Angles.x * kDegree), cb = std::cos(layer.Angles.y * kDegree),
                 cg = std::cos(layer.Angles.z * kDegree);
    const double volume2 = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
    if (!(cell.x > 0.0 && cell.y > 0.0 && cell.z > 0.0) || !(volume2 > 0.0)) {
      return LayerError(n, "lattice parameters and angles do not make a cell");
    }
  }
  return {};
}

// Basis atom counts per species number (slot 0, an empty second species, is not used).
void SpeciesCounts(const Layer& layer, int count[kMaxTableSpecies + 1]) {
  std::fill(count, count + kMaxTableSpecies + 1, 0);
  for (const XTalEntry& e : layer.XTal) {
    if (e.Species1 >= 0 && e.Species1 <= kMaxTableSpecies) ++count[e.Species1];
    if (e.Species2 >= 0 && e.Species2 <= kMaxTableSpecies) ++count[e.Species2];
  }
}

// Reads "N<Z>.den" of every species present into its radial table (`radial`, indexed by
// species number), saying which file and how many rows it holds on `err`.
MaybeError ReadRadialTables(const List<Atom>& atoms, const int count[kMaxTableSpecies + 1],
                            std::vector<EDT1D>& radial, std::ostream& err) {
  for (int s = 1; s <= kMaxTableSpecies; ++s) {
    if (count[s] <= 0) continue;
    char file[32];
    std::snprintf(file, sizeof file, "N%02i.den", atoms.At(s).Z);
    err << "# Reading (" << file << ") ";
    if (MaybeError error = radial[s].ReadTable(file)) return error;
    err << "(" << DensityDirectory() << file << ") ND = " << radial[s].Last << "\n";
  }
  return {};
}

// Makes the layer's density table by superposition of the radial densities of its species.
MaybeError MakeLayerDensity(Crystal& crystal, const std::string& name, const List<Atom>& atoms,
                            const int count[kMaxTableSpecies + 1], std::vector<EDT1D>& radial,
                            const char* announcement, const MessageStreams& messages) {
  if (MaybeError error = ReadRadialTables(atoms, count, radial, messages.Err)) return error;
  // The table records the radial density files it is made from, to be made again when one
  // of them changes.
  std::vector<DensitySource>& sources = crystal.Density3D->Sources;
  sources.clear();
  for (int s = 1; s <= kMaxTableSpecies; ++s) {
    if (count[s] <= 0) continue;
    const EDT1D& read = radial[s];
    const bool listed = std::any_of(sources.begin(), sources.end(),
                                    [&](const DensitySource& d) { return d.Name == read.Name; });
    if (!listed) sources.push_back({read.Name, read.Checksum});
  }
  messages.Err << announcement << name << std::endl;
  return MakeIADS(crystal, name, radial.data(), messages);
}
// Gives an empty layer list its one default layer, and a layer without basis atoms the default
// diamond basis: the input reader always closes the last layer, so an input without layer
// keywords (or one ending with NextLayer) brings a layer without basis atoms.
MaybeError CompleteLayers(const TargetSettings& settings, List<Layer>& layers) {
  if (layers.Count() == 0) layers.Add(Layer{});
  if (MaybeError error = layers.AllocationError()) return error;
  for (Layer& layer : layers) {
    if (layer.XTal.Count() == 0) AddDiamondBasis(layer, settings.DefaultBasisSpecies);
    if (MaybeError error = layer.XTal.AllocationError()) return error;
  }
  return {};
}

// Writes the layer's description, its cell volume, mean atomic radius and density on `out`, and
// its cell in XMol format to "Layer_<n>.xyz".
MaybeError ReportLayer(const Layer& layer, int layerNumber, const Crystal& crystal,
                       const List<Atom>& atoms, const Matrix3& frame, std::ostream& out) {
  out << layer;
  out << "    Cell volume        = " << crystal.Volume << " A^3" << std::endl;
  out << "    Mean atomic radius = " << std::sqrt(crystal.MeanRadius2) << " A" << std::endl;
  out << "    Theorical density  = " << crystal.Density << " at/cm^3" << std::endl;
  out << std::endl;
  char xmol[32];
  std::snprintf(xmol, sizeof xmol, "Layer_%02d.xyz", layerNumber);
  return crystal.ShowToXMol(xmol, atoms, frame).ErrorIfAny();
}

// Builds the layer's crystal: its basis atoms placed on their lattices, its cell, the neighbours
// of every basis atom and the block structure of the partner search. With `verbose`, reports the
// layer (ReportLayer) once its cell is known.
MaybeError BuildLayerCrystal(const TargetSettings& settings, const Layer& layer, int layerNumber,
                             const List<Atom>& atoms, const Matrix3& frame, bool verbose,
                             const MessageStreams& messages, Crystal& crystal) {
  for (const XTalEntry& e : layer.XTal) {
    const Result<int> sites = crystal.MakeIt1(e.Position.x, e.Position.y, e.Position.z,
                                              e.LatticeType, e.Species1, e.Species2, e.Fraction1);
    if (!sites.Ok()) return sites.Failure();
  }
  // The constructed cell holds the lattice parameters with (0, 0, 0) read as the default.
  const Vector3D cell = crystal.Cell;
  crystal.MakeCell(cell.x, cell.y, cell.z, layer.Angles.x, layer.Angles.y, layer.Angles.z);
  if (verbose) {
    if (MaybeError error = ReportLayer(layer, layerNumber, crystal, atoms, frame, messages.Out))
      return error;
  }
  for (const XTalEntry& e : layer.XTal) {
    if (MaybeError error = crystal.MakeNeighbors(e.Position.x, e.Position.y, e.Position.z))
      return error;
  }
  crystal.Configure(settings.BlockSize, settings.InteractionRadius, cell.x, cell.y, cell.z,
                    settings.GhiLimit, settings.SimultaneousDistance);
  return crystal.Sites().AllocationError();
}

// The error of a density table that cannot be made where it is to be saved.
Error DensityDirectoryNotWritable(const std::string& name, int reason) {
  return {kFileNotWritten, "# Error: The electron density table " + DensityDirectory() + name +
                               ".lit cannot be made: EDTDIR (" + DensityDirectory() +
                               ") cannot be written: " + std::strerror(reason) + "\n"};
}

// Gives the layer's crystal its density table: made anew when the layer asks for it
// (EDTCreate), otherwise, when the run wants tables, read from its file or made when there is
// none. A table is made under its TableLock (read once more when the lock is had: another
// process may have made it meanwhile), and only when its directory can be written.
MaybeError ProvideDensityTable(const Layer& layer, const List<Atom>& atoms, bool tablesWanted,
                               std::vector<EDT1D>& radial, const MessageStreams& messages,
                               Crystal& crystal) {
  int count[kMaxTableSpecies + 1];
  SpeciesCounts(layer, count);
  const std::string name = DensityTableName(layer, atoms);
  if (layer.EDTCreate == 0 && !tablesWanted) return {};
  const std::string base = DensityDirectory() + name;
  const std::string before = FileStamp(base + ".lit");
  if (layer.EDTCreate == 0) {
    const Result<int> read = crystal.Density3D->ReadTable3D(name, 1, messages);
    if (!read.Ok()) return read.Failure();
    if (read.Value() == 0) return {};
  }
  const TableLock lock(base);
  if (!lock.Held()) return DensityDirectoryNotWritable(name, errno);
  if (layer.EDTCreate != 0) {
    return MakeLayerDensity(crystal, name, atoms, count, radial, "# Creating IADS in ", messages);
  }
  // Another process may have made the table while this one waited for the lock.
  if (FileStamp(base + ".lit") != before) {
    const Result<int> read = crystal.Density3D->ReadTable3D(name, 1, messages);
    if (!read.Ok()) return read.Failure();
    if (read.Value() == 0) return {};
  }
  return MakeLayerDensity(crystal, name, atoms, count, radial,
                          "# Creating Isolate Atom Density Superposition in ", messages);
}
}  // namespace

std::string DensityTableName(const Layer& layer, const List<Atom>& atoms) {
  const std::string given(layer.EDTFile);
  if (!given.empty()) return given.substr(0, given.size() - 1);

  int count[kMaxTableSpecies + 1];
  SpeciesCounts(layer, count);
  int g = 0;
  for (int s = 1; s <= kMaxTableSpecies; ++s) g = std::gcd(g, count[s]);
  std::string name = "EDT_";
  for (int s = 1; s <= kMaxTableSpecies; ++s) {
    if (count[s] <= 0 || s > atoms.Count()) continue;
    name += atoms.At(s).SpeciesName();
    if (count[s] / g > 1) name += std::to_string(count[s] / g);
  }
  return name;
}

MaybeError BuildTarget(const TargetSettings& settings, const List<Atom>& atoms,
                       List<Layer>& layers, const Matrix3& frame, bool tablesWanted, bool verbose,
                       const MessageStreams& messages, List<Crystal>& crystals,
                       double& frontSurface, double& backSurface) {
  if (MaybeError error = CompleteLayers(settings, layers)) return error;
  if (MaybeError error = CheckLayers(layers, atoms.Count())) return error;

  // Radial densities per species number (0..10), read for the layers whose density table is
  // made from them.
  std::vector<EDT1D> radial(kRadialTables);
  crystals.Clear();
  frontSurface = 1e10;
  backSurface = -1e10;
  int n = 0;
  for (const Layer& layer : layers) {
    ++n;
    Crystal crystal(settings.BlockSize, settings.InteractionRadius, layer.LatticeParameter,
                    settings.GhiLimit, settings.SimultaneousDistance);
    frontSurface = std::min(frontSurface, layer.XMin);
    backSurface = std::max(backSurface, layer.XMax);
    if (MaybeError error =
            BuildLayerCrystal(settings, layer, n, atoms, frame, verbose, messages, crystal))
      return error;
    if (MaybeError error =
            ProvideDensityTable(layer, atoms, tablesWanted, radial, messages, crystal))
      return error;
    crystals.Add(crystal);
    if (MaybeError error = crystals.AllocationError()) return error;
  }

  if (verbose) {
    messages.Out << "    Front surface at " << frontSurface << " A" << std::endl;
    messages.Out << "    Back surface at " << backSurface << " A" << std::endl;
    messages.Out << std::endl;
  }
  return {};
}

MaybeError CheckDensitySources(const List<Atom>& atoms, const List<Layer>& layers) {
  const std::string directory = DensityDirectory();
  const char* variable = std::getenv("EDTDIR");
  const std::string named = variable != nullptr
                                ? "EDTDIR (" + directory + ")"
                                : "EDTDIR, which is not set (so the working directory)";
  for (const Layer& layer : layers) {
    const std::string name = DensityTableName(layer, atoms);
    if (layer.EDTCreate == 0) {
      std::vector<char> payload;
      const bool binary = ReadTableFile(directory + name + ".lit", TableKind::Density3D,
                                        kDensityTableVersion, 0, &payload,
                                        nullptr) == TableRead::Usable;
      if (binary || std::ifstream(directory + name).good()) continue;
    }
    // The table is to be made from the free-atom densities of the layer's species, and saved.
    int count[kMaxTableSpecies + 1];
    SpeciesCounts(layer, count);
    for (int s = 1; s <= kMaxTableSpecies; ++s) {
      if (count[s] <= 0) continue;
      char file[32];
      std::snprintf(file, sizeof file, "N%02i.den", atoms.At(s).Z);
      if (std::ifstream(directory + file).good()) continue;
      return Error{300, "# Error: The electron density file " + std::string(file) + " of " +
                            atoms.At(s).SpeciesName() + " is not in " + named +
                            ", and the density table " + name + " of the target is made from "
                            "it: set EDTDIR to the directory holding N01.den ... N92.den "
                            "(data/density/ of the source tree), with a final \"/\"\n"};
    }
    if (!TableDirectoryWritable(directory)) return DensityDirectoryNotWritable(name, errno);
  }
  return {};
}

LayerAtDepth FindLayerAt(double depth, const List<Layer>& layers, const List<Crystal>& crystals) {
  LayerAtDepth found;
  auto crystal = crystals.begin();
  int index = 0;
  for (const Layer& layer : layers) {
    if (!(crystal != crystals.end())) break;
    if (layer.XMin < depth && depth < layer.XMax) {
      found.index = index;
      found.layer = &layer;
      found.crystal = &*crystal;
      return found;
    }
    ++crystal;
    ++index;
  }
  return found;
}
