#pragma once
// Electron density tables: the radial density of an isolated atom (EDT1D) and the density on a
// regular 3D grid over one periodic cell of a layer (EDT). Densities in electrons/Angstrom^3.
// Files live under the directory named by EDTDIR, used as a plain prefix ("./" when unset).

#include <cstddef>
#include <string>
#include <vector>

// Radial density of one isolated atom, interpolated linearly in ln(rho).
class EDT1D {
 public:
  static constexpr int kMaxRows = 2000;
  double Radius[kMaxRows] = {0.0};  // [Angstrom], ascending
  double LogRho[kMaxRows] = {0.0};  // ln(rho), rho in electrons/Angstrom^3
  int Last = 1;                     // index of the last row read

  // Reads EDTDIR + name; prints "(path) ND = Last".
  void ReadTable(const std::string& name);
  // Density at distance r [Angstrom]; 0 for r <= 0.
  double Density(double r) const;
};

// 3D density over one cell centred on the origin; node (i, j, k) at -L/2 + i L/N per axis.
class EDT {
 public:
  double Lx = 0.0, Ly = 0.0, Lz = 0.0;  // cell sides [Angstrom]
  int Nx = 0, Ny = 0, Nz = 0;           // grid points per side
  std::vector<double> Grid;             // x slowest, z fastest
  std::size_t Bytes = 0;                // 8 Nx Ny Nz
  int StrideX = 0, StrideY = 0;         // Ny Nz and Nz

  // Reads EDTDIR + name + ".lit" (binary) or EDTDIR + name (text, then saved as binary when
  // saveBinary). Returns 0 when read, 1 when neither file exists (after printing a message).
  int ReadTable3D(const std::string& name, int saveBinary);
  // Sets the geometry and allocates the grid.
  void Create(double lx, double ly, double lz, int nx, int ny, int nz);
  void Set(int i, int j, int k, double value) {
    Grid[static_cast<std::size_t>(i) * StrideX + static_cast<std::size_t>(j) * StrideY + k] = value;
  }
  double At(int i, int j, int k) const {
    return Grid[static_cast<std::size_t>(i) * StrideX + static_cast<std::size_t>(j) * StrideY + k];
  }
  // Writes path + ".lit" (path already holds the directory).
  void SaveBinTable3D(const std::string& path) const;
  // Density at a point [electrons/Angstrom^3], wrapped into the cell; never below 1e-10.
  double Density(double x, double y, double z) const;
};
