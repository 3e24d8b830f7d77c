#pragma once
// Measured implant profiles rebuilt from dual-Pearson fits to SIMS,
// N(x) = D1 f1(x) + (DT - D1) f2(x), with the share D1/DT of the main (random) component taken
// from a table against dose and energy (the form of Tasch et al., J. Electrochem. Soc. 136, 810
// (1989)).
//
// File formats (comma-separated, '#' lines are comments, one header line):
// - dual-Pearson rows: ion,energy_keV,R1_A,dRp1_A,S1,K1,R2_A,dRp2_A,S2,K2 (ranges and straggles
//   in Angstrom, S skewness, K kurtosis; 1 the main, 2 the channeled component);
// - random fraction: dose_cm2,E<energy>keV,... (D1/DT per dose and energy; empty = no value).

#include <string>
#include <vector>

#include "results/depth_measures.h"

// Pearson distribution of mean Rp, standard deviation dRp, skewness gamma and kurtosis beta (the
// Pearson system, any of its types), as a density normalised to 1 over x >= 0, at the depths x
// (same unit as Rp; result per that unit). Solved from d ln p / dd = (d - b1) / (b0 + b1 d +
// b2 d^2), d = x - Rp, by quadrature outward from the mean; 0 outside the support of a bounded
// type. Empty when the moments give no distribution (beta < gamma^2 + 1).
std::vector<double> PearsonDensity(double Rp, double dRp, double gamma, double beta,
                                   const std::vector<double>& x);

struct DualPearsonRow {
  std::string Ion;  // "B", "BF2", ...
  double EnergyKeV = 0.0;
  double R1 = 0.0, DRp1 = 0.0, S1 = 0.0, K1 = 0.0;  // main component [Angstrom]
  double R2 = 0.0, DRp2 = 0.0, S2 = 0.0, K2 = 0.0;  // channeled component [Angstrom]
};

// Share D1/DT of the main component against dose (rows) and energy (columns); NaN where the
// table has no value.
struct RandomFractionTable {
  std::vector<double> Doses;        // [at/cm^2], ascending
  std::vector<double> EnergiesKeV;  // ascending
  std::vector<std::vector<double>> Values;  // [dose][energy]

  // D1/DT at a dose and energy: linear in log(dose) between the rows that hold values for an
  // energy column, then linear in energy between the two columns around it (the end columns or
  // rows beyond the table's range). NaN when no value can be formed.
  double At(double dose, double energyKeV) const;
};

// Readers; false (with nothing read) when the file cannot be opened or holds no row.
bool ReadDualPearsonRows(const std::string& path, std::vector<DualPearsonRow>* rows);
bool ReadRandomFractions(const std::string& path, RandomFractionTable* table);

// The profile [at/cm^3 against nm] of a dual-Pearson row for a dose DT [at/cm^2] with the share
// `mainShare` = D1/DT, as `points` + 1 points from 0 to `maxDepthNm`.
ConcentrationProfile DualPearsonProfile(const DualPearsonRow& row, double dose, double mainShare,
                                double maxDepthNm, int points);
