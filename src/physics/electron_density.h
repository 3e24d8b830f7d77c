#pragma once
// Electron density tables: the radial density of an isolated atom (EDT1D) and the density on a
// regular 3D grid over one periodic cell of a layer (EDT). Densities in electrons/Angstrom^3.
// Files live under the directory named by EDTDIR, used as a plain prefix ("./" when unset).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/file_output.h"
#include "support/list.h"
#include "support/message_streams.h"
#include "support/vector3d.h"

namespace STP {
struct StoppingLayer;
struct StoppingTables;
}

// Radial density of one isolated atom, interpolated linearly in ln(rho).
//
// File: text, one row "r rho" per radius (r >= 0 in Angstrom, ascending; rho > 0 in
// electrons/Angstrom^3), at most 2000 rows; blank lines are skipped.
class EDT1D {
 public:
  static constexpr int kMaxRows = 2000;
  double Radius[kMaxRows] = {0.0};  // [Angstrom], ascending
  double LogRho[kMaxRows] = {0.0};  // ln(rho), rho in electrons/Angstrom^3
  int Last = 1;                     // index of the last row read
  std::string Name;                 // the file read, under EDTDIR ("N14.den")
  std::uint64_t Checksum = 0;       // ContentChecksum of the file's content as read

  // Reads EDTDIR + name, which must parse whole: a file that is missing, a row that is not two
  // numbers (r >= 0, rho > 0), more than 2000 rows, fewer than three, or radii that do not rise
  // from row 1 on (the lookup interpolates between rows 1..Last) are an error (status 300)
  // naming the file and the line, and leave the table as it was.
  MaybeError ReadTable(const std::string& name);
  // Density at distance r [Angstrom]; 0 for r <= 0 and for a table not read yet. Rows 1 and 2
  // extrapolate below Radius[1], the last two rows beyond the last radius.
  double Density(double r) const;
};

// A file under EDTDIR that a 3D density table was made from (the radial densities of its
// species, or the text form of the table), with the ContentChecksum of its content then.
struct DensitySource {
  std::string Name;
  std::uint64_t Checksum = 0;
};

// 3D density over one cell centred on the origin; node (i, j, k) at -L/2 + i L/N per axis.
//
// Binary file (name + ".lit"): a 301-byte text header giving the sides and counts, then the
// grid as native doubles, then the files it was made from (a 32-bit count, and for each a 64-bit
// checksum, a 32-bit name length and the name). A binary table is not used when one of those
// files has changed since (the table is then made again from them); one whose file is gone is
// used. Text file (name): two lines skipped, "Lx Nx Ly Ny Lz Nz", then the Nx Ny Nz values in
// grid order.
class EDT {
 public:
  static constexpr int kHeaderBytes = 301;
  static constexpr int kMaxPointsPerSide = 4096;
  static constexpr std::size_t kMaxPoints = std::size_t(1) << 28;  // 2 GiB of doubles

  double Lx = 0.0, Ly = 0.0, Lz = 0.0;  // cell sides [Angstrom]
  int Nx = 0, Ny = 0, Nz = 0;           // grid points per side
  std::vector<double> Grid;             // x slowest, z fastest
  std::size_t Bytes = 0;                // 8 Nx Ny Nz
  int StrideX = 0, StrideY = 0;         // Ny Nz and Nz
  // The files the table was made from, saved with it (set by whoever fills the grid).
  std::vector<DensitySource> Sources;

  // Reads EDTDIR + name + ".lit" (binary) or EDTDIR + name (text, then saved as binary when
  // saveBinary), saying which on messages.Out (and an unusable binary file). Returns 0 when
  // read, 1 when no usable file exists (not said: the caller makes the table). The error (status 300) for a text
  // file with an unusable header or fewer values than its grid; those of Create and
  // SaveBinTable3D.
  Result<int> ReadTable3D(const std::string& name, int saveBinary,
                          const MessageStreams& messages);
  // Sets the geometry and allocates the grid (zero-filled). Sides must be positive and at most
  // 1e6 Angstrom, counts between 2 and 4096 per side: anything else is an error (status 300);
  // so is a grid there is no memory for (status 302, "# No memory: " and the system's reason).
  MaybeError Create(double lx, double ly, double lz, int nx, int ny, int nz);
  void Set(int i, int j, int k, double value) {
    Grid[static_cast<std::size_t>(i) * StrideX + static_cast<std::size_t>(j) * StrideY + k] = value;
    copyStale_ = true;
  }
  double At(int i, int j, int k) const {
    return Grid[static_cast<std::size_t>(i) * StrideX + static_cast<std::size_t>(j) * StrideY + k];
  }
  // Writes path + ".lit" (path already holds the directory), saying so on `out`; the error
  // (status 301) when it cannot.
  MaybeError SaveBinTable3D(const std::string& path, std::ostream& out) const;
  // Density at a point [electrons/Angstrom^3], wrapped into the cell; never below 1e-10.
  double Density(double x, double y, double z) const;
  // One-electron radius rs = (3 / (4 pi n))^(1/3) [bohr] of the density that Density gives at
  // a point (same cell, fractions, empty corners and floor), from a single-precision copy of the
  // grid (half the memory, which the lookups feel; relative rounding 6e-8). The copy is made
  // from Grid on the first call after Create or Set; Grid must not be written directly after it.
  double OneElectronRadius(double x, double y, double z) const;
  // The same at the points start + n stride, n = 0 .. count - 1, into rs[n]; the points walk the
  // grid by a constant step, which makes each one cheaper than a lookup of its own.
  void OneElectronRadii(const Vector3D& start, const Vector3D& stride, int count,
                        double rs[]) const;
  // Whether the single-precision copy is folded by the face-centred translations (see below).
  bool CopyIsFolded() const {
    if (copyStale_) BuildSingleCopy();
    return half_ > 0;
  }

  // Electronic energy [eV] lost by an ion (atomic number Z1, mass M1 [amu]) along the straight
  // segment of length L [Angstrom] from (x, y, z) in unit direction (ux, uy, uz), from the
  // stopping tables `stopping` sampled at 30 points over this density, in the particle's `layer`.
  // E0: energy at the start [eV]; E1: energy at the end before electronic losses; Z2: atomic
  // number of the first collision partner, 0 for a free flight; nearby: absolute positions of the
  // lattice atoms near the particle, whose potential lowers its kinetic energy on a collision step
  // (not read when Z2 is 0). Defined in nonlocal_loss.cpp.
  double NonLocalLoss(double Z1, double M1, double x, double y, double z, double ux, double uy,
                      double uz, double E0, double E1, double L, double Z2,
                      const List<Vector3D>& nearby, const STP::StoppingLayer& layer,
                      STP::StoppingTables& stopping) const;

  // The 301-byte binary header for a file written to `path` (longer paths are shortened to their
  // tail in the header; the header is informational apart from the sides and counts).
  std::string BinaryHeader(const std::string& path) const;

 private:
  // Takes the grid from the payload of the binary file `binary` (said on messages.Out); false
  // (reported there) when it does not match the geometry of the payload's text header; Create's
  // error.
  Result<bool> UseBinaryTable(const std::string& binary, const std::vector<char>& payload,
                              const MessageStreams& messages);
  // Reads the text file `base` (said on messages.Out); false when there is none, the error when
  // it is not usable.
  Result<bool> ReadTextTable(const std::string& base, const MessageStreams& messages);
  // Announces the saving of the binary file `file` on `out` and gives the pieces to write
  // (`header` and `sources` keep the text header and the list of sources alive for them).
  std::vector<ByteRange> StartSaving(const std::string& file, std::string* header,
                                     std::string* sources, std::ostream& out) const;
  // Completes on `out` the announcement of a saved binary file path + ".lit"; the error (status
  // 301) when it was not written.
  MaybeError ReportSaved(bool written, const std::string& path, std::ostream& out) const;

  void BuildSingleCopy() const;
  bool RepeatsUnderFaceCentredTranslations() const;

  // Single-precision copy of Grid, made by BuildSingleCopy with the constants of the wrap. A
  // grid that repeats under the face-centred translations (half a cell along two axes: a cubic
  // cell of an fcc-based lattice such as diamond, an even count of nodes per side; to 1 %, the
  // shortfall of a sum over a finite neighbourhood) is copied folded: the nodes of x and y in
  // [0, N/2] and z in [0, N] (node N = node 0), each the largest of its images, a quarter of the
  // memory, so that the lookups stay in the cache. Other grids are copied whole.
  mutable std::vector<float> densities_;
  mutable bool copyStale_ = true;
  mutable double inverse_[3] = {};   // 1 / Lx, 1 / Ly, 1 / Lz [1/Angstrom]
  mutable bool anyEmpty_ = true;     // whether the copy holds a node without density
  mutable int half_ = 0;             // N / 2 when the copy is folded, 0 when it is whole
  mutable int copyStrideX_ = 0, copyStrideY_ = 0;  // strides of the copy
};
