// Converts free-atom electron densities into the radial density files a run reads from EDTDIR.
//
//   make_density_files SOURCE_DIR OUTPUT_DIR [DHFS_CSV]
//
// SOURCE_DIR holds z_001.den .. z_092.den: Dirac-Fock densities of the neutral atoms as shipped
// with ELSEPA (F. Salvat, A. Jablonski, C. J. Powell, Comput. Phys. Commun. 165 (2005) 157):
// comment lines starting with '#', then rows "R RHO" with R in bohr and RHO in electrons/bohr^3.
// Each becomes OUTPUT_DIR/N01.den .. N92.den: rows "r rho" with r in Angstrom and rho in
// electrons/Angstrom^3, ascending radii, at most 2000 rows, rho > 0.
//
// For every element the tool prints the number of rows and 4 pi int r^2 rho dr over the table
// (which must be Z). With DHFS_CSV (the analytic Dirac-Hartree-Fock-Slater screening fit of
// Salvat et al., Phys. Rev. A 36 (1987) 467: Z,A1,A2,A3,alpha1,alpha2,alpha3 in bohr^-1) it also
// prints the largest difference between the fractions of the electrons enclosed within a radius
// in both descriptions, as a cross-check.

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "physics/table_files.h"
#include "support/physical_constants.h"

namespace {

constexpr int kMaxRows = 2000;  // rows a radial density file may hold
constexpr int kElements = 92;

struct Row {
  double r, rho;
};

struct DhfsFit {
  double A[3], alpha[3];  // amplitudes and decay constants [bohr^-1]
};

// Rows of one source file, in bohr and electrons/bohr^3; empty with a message on failure.
std::vector<Row> ReadSource(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "# Error: make_density_files, cannot read " << path << "\n";
    return {};
  }
  std::vector<Row> rows;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream fields(line);
    Row row;
    if (!(fields >> row.r >> row.rho) || !(row.r > 0.0) || !(row.rho > 0.0) ||
        (!rows.empty() && !(row.r > rows.back().r))) {
      std::cerr << "# Error: make_density_files, bad row " << number << " in " << path << "\n";
      return {};
    }
    rows.push_back(row);
  }
  if (rows.size() < 3 || rows.size() > static_cast<std::size_t>(kMaxRows)) {
    std::cerr << "# Error: make_density_files, " << rows.size() << " rows in " << path
              << " (3 to " << kMaxRows << " expected)\n";
    return {};
  }
  return rows;
}

// 4 pi int r^2 rho dr over the table (trapezoid rule), in electrons.
double Electrons(const std::vector<Row>& rows, std::size_t last) {
  double sum = 0.0;
  for (std::size_t i = 1; i <= last; ++i) {
    const double a = rows[i - 1].r * rows[i - 1].r * rows[i - 1].rho;
    const double b = rows[i].r * rows[i].r * rows[i].rho;
    sum += 0.5 * (a + b) * (rows[i].r - rows[i - 1].r);
  }
  return 4.0 * phys::kPi * sum;
}

// Fraction of the electrons outside radius r [bohr] in the analytic fit:
// 1 - N(r)/Z = sum A_i (1 + alpha_i r) exp(-alpha_i r).
double FractionOutside(const DhfsFit& fit, double r) {
  double s = 0.0;
  for (int i = 0; i < 3; ++i) s += fit.A[i] * (1.0 + fit.alpha[i] * r) * std::exp(-fit.alpha[i] * r);
  return s;
}

// Largest difference, over the table's radii, between the fractions of the electrons enclosed
// according to the table and according to the fit.
double LargestEnclosedDifference(const std::vector<Row>& rows, const DhfsFit& fit) {
  const double total = Electrons(rows, rows.size() - 1);
  double enclosed = 0.0, largest = 0.0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const double a = rows[i - 1].r * rows[i - 1].r * rows[i - 1].rho;
    const double b = rows[i].r * rows[i].r * rows[i].rho;
    enclosed += 4.0 * phys::kPi * 0.5 * (a + b) * (rows[i].r - rows[i - 1].r);
    largest = std::max(largest, std::fabs(enclosed / total - (1.0 - FractionOutside(fit, rows[i].r))));
  }
  return largest;
}

std::map<int, DhfsFit> ReadFits(const std::string& path) {
  std::map<int, DhfsFit> fits;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    for (char& c : line)
      if (c == ',') c = ' ';
    std::istringstream fields(line);
    int z;
    DhfsFit f;
    if (fields >> z >> f.A[0] >> f.A[1] >> f.A[2] >> f.alpha[0] >> f.alpha[1] >> f.alpha[2])
      fits[z] = f;
  }
  return fits;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: make_density_files SOURCE_DIR OUTPUT_DIR [DHFS_CSV]\n";
    return 2;
  }
  const std::string source = std::string(argv[1]) + "/";
  const std::string output = std::string(argv[2]) + "/";
  const std::map<int, DhfsFit> fits = argc > 3 ? ReadFits(argv[3]) : std::map<int, DhfsFit>();

  const double a3 = phys::kBohrRadius * phys::kBohrRadius * phys::kBohrRadius;
  std::printf("#  Z  rows  electrons  max|N_DF(r) - N_DHFS(r)|/Z\n");
  for (int z = 1; z <= kElements; ++z) {
    char name[32];
    std::snprintf(name, sizeof name, "z_%03d.den", z);
    const std::vector<Row> rows = ReadSource(source + name);
    if (rows.empty()) return 1;

    std::string content;
    for (const Row& row : rows) {
      char line[64];
      std::snprintf(line, sizeof line, "%.10e %.10e\n", row.r * phys::kBohrRadius, row.rho / a3);
      content += line;
    }
    std::snprintf(name, sizeof name, "N%02d.den", z);
    if (!WriteFileAtomically(output + name, content)) {
      std::cerr << "# Error: make_density_files, cannot write " << output + name << "\n";
      return 1;
    }

    const double electrons = Electrons(rows, rows.size() - 1);
    std::printf("%4d %5zu %10.4f", z, rows.size(), electrons);
    const auto fit = fits.find(z);
    if (fit != fits.end()) std::printf(" %10.4f", LargestEnclosedDifference(rows, fit->second));
    std::printf("\n");
    if (std::fabs(electrons - z) > 0.01 * z) {
      std::cerr << "# Error: make_density_files, " << name << " holds " << electrons
                << " electrons for Z = " << z << "\n";
      return 1;
    }
  }
  return 0;
}
