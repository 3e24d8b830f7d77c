#pragma once
// Final positions of the implanted ions in three dimensions, folded laterally into the implanted
// window, binned into 50 x 50 x 50 cells at the end of a simulation.

#include <optional>

#include "results/entry_store.h"
#include "support/error.h"
#include "support/vector3d.h"

constexpr int kHisto3DCells = 50;

struct Ion3DEntry {
  double PosX = 0.0;  // depth [Angstrom]
  double PosY = 0.0;  // lateral, folded into the window [Angstrom]
  double PosZ = 0.0;
  double Weight = 0.0;
  double Distance = 0.0;  // path length [Angstrom]
};

// The extent of the entries, from depth 0 and the smallest lateral coordinates (0 at most) to
// the largest coordinates (0 at least) [Angstrom].
struct Extent3D {
  double XMax = 0.0, YMin = 0.0, YMax = 0.0, ZMin = 0.0, ZMax = 0.0;
};

class Histo3D {
 public:
  // Every entry of the simulation, kept in a temporary file (see entry_store.h).
  EntryStore<Ion3DEntry> Ions;

  void Clear();
  void Add(double x, double y, double z, double weight, double distance);
  // Bins the entries, converts to at/cm^3 and writes "<dir>/Ion.NN.histo3D.bin" (and the text
  // "<dir>/Ion.NN.histo3D.dat" when `text`). windowArea in Angstrom^2, dose in at/cm^2. Entries
  // without weight are an error (status 403) and nothing is written.
  [[nodiscard]] MaybeError Save(const std::string& dir, int species, double dose, double windowArea,
                                bool text) const;
  // Writes the raw entries to "<dir>/Ion.NN.coordinates.dat"; the error (status 301) when it
  // cannot.
  MaybeError SaveCoordinates(const std::string& dir, int species, double dose) const;
  // Enters a stopped ion at sample-frame `position` once for every shift by whole windows
  // (winY along the first lateral axis, winZ along the second) that brings its sample-frame
  // `origin` into the central window [-win/2, win/2]; an origin on an edge gives two images.
  void AddFolded(const Vector3D& position, const Vector3D& origin, double weight, double distance,
                 double winY, double winZ);

  // The extent of the entries added since Clear.
  const Extent3D& Extent() const { return extent_; }

 private:
  Extent3D extent_;
};

// Lateral straggle of the implanted copies (depth >= 0) [nm]: the root of the weighted lateral
// variance about the mean, averaged over the two lateral axes. The folded positions hold each
// copy's entry point within the window as well as its spread; with `randomEntries` (Randomize:
// entry points uniform over the window, winY by winZ [Angstrom]) their variance, win^2 / 12 per
// axis, is taken out. None without implanted weight, or when the positions cannot be read back
// (positions.Ions.Failure() then says why).
std::optional<double> LateralStraggle(const Histo3D& positions, double winY, double winZ,
                                      bool randomEntries);
