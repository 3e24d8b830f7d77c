// Scattering tables: generation by the trajectory integrator on first lookup (boron moving in
// silicon), the text and binary files, and the lookup.

#include "physics/scattering_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "input/parameters.h"
#include "physics/table_dir.h"
#include "target/species.h"

namespace {

constexpr double kB = 11.009, kSi = 27.977;  // masses [amu] of 11B and 28Si

// Boron (species 1) and silicon (species 2); the B-in-Si table is generated once, on the first
// lookup, into a fresh table directory shared by the tests of this suite.
class BoronInSilicon : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TableDir;
    AtomList.Clear();
    AtomList.Add(Atom("B", kB, 5, 0.0));
    AtomList.Add(Atom("Si", kSi, 14, 0.0));
    tbl_ = new TBL;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    first_ = tbl_->Lookup(1, 2, 1000.0, 0.1);
    generationOut_ = new std::string(testing::internal::GetCapturedStdout());
    generationErr_ = new std::string(testing::internal::GetCapturedStderr());
    text_ = new std::string(dir_->Read("Zel0514.dat"));
  }
  static void TearDownTestSuite() {
    delete tbl_;
    delete text_;
    delete generationOut_;
    delete generationErr_;
    delete dir_;
    AtomList.Clear();
  }

  // Node values as written in the text file (after the 200-byte header).
  static std::vector<double> FileValues() {
    std::vector<double> v;
    std::istringstream in(text_->substr(200));
    double x;
    while (in >> x) v.push_back(x);
    return v;
  }
  static const double* Node(const std::vector<double>& v, int i, int k) {
    return v.data() + (i * kImpactCount + k) * kNodeValues;
  }

  static TableDir* dir_;
  static TBL* tbl_;
  static ScatteringNode first_;
  static std::string* text_;
  static std::string* generationOut_;
  static std::string* generationErr_;
};
TableDir* BoronInSilicon::dir_ = nullptr;
TBL* BoronInSilicon::tbl_ = nullptr;
ScatteringNode BoronInSilicon::first_{};
std::string* BoronInSilicon::text_ = nullptr;
std::string* BoronInSilicon::generationOut_ = nullptr;
std::string* BoronInSilicon::generationErr_ = nullptr;

TEST_F(BoronInSilicon, GenerationOnFirstLookupWritesTheTextFile) {
  EXPECT_EQ(*generationOut_,
            "# Generating nuclear stopping table Zel0514.dat\n"
            "# Z1 = 5,Z2 = 14,W1 = 11.009,W2 = 27.977\n"
            "# Found ... " + dir_->Path() + "Zel0514.dat\n");
  // Progress: per energy "(i:  0) s.000000 seconds" and "# Index i/ 71 calculated in s.00
  // seconds" (whole seconds), each followed by as many backspaces; then a newline.
  const std::string& err = *generationErr_;
  std::size_t at = 0;
  auto progressText = [&](const std::string& pattern) {
    const std::size_t end = err.find(" seconds", at) + 8;
    const std::string text = err.substr(at, end - at);
    EXPECT_TRUE(std::regex_match(text, std::regex(pattern))) << text;
    EXPECT_EQ(err.substr(end, text.size()), std::string(text.size(), '\b')) << text;
    at = end + text.size();
  };
  progressText("\\(  0:  0\\) [0-9]+\\.000000 seconds");
  progressText("# Index   0/ 71 calculated in [0-9]+\\.00 seconds");
  progressText("\\(  1:  0\\) [0-9]+\\.000000 seconds");
  EXPECT_EQ(std::count(generationErr_->begin(), generationErr_->end(), '#'), 72);
  EXPECT_NE(generationErr_->find("# Index  71/ 71 calculated in "), std::string::npos);
  EXPECT_EQ(generationErr_->back(), '\n');
  // The text file stays; its binary twin is made by the next set-up, not now.
  EXPECT_FALSE(dir_->Exists("Zel0514.lit"));
  EXPECT_EQ(dir_->Files().size(), 1u);
}

TEST_F(BoronInSilicon, TextFileHeaderAndLinesByteForByte) {
  const std::string& t = *text_;
  std::string header = "nE=72,nS=30,nV=7";
  header += '\0';
  header += std::string(182, '%');
  header += '\n';
  ASSERT_EQ(t.substr(0, 200), header);
  // 2160 lines of seven "%15.6e" fields separated by one blank.
  ASSERT_EQ(t.size(), 200u + 2160u * (7 * 15 + 6 + 1));
  for (std::size_t line = 0; line < 2160; ++line) {
    const std::string l = t.substr(200 + line * 112, 112);
    ASSERT_EQ(l.back(), '\n') << line;
    for (int q = 0; q < 7; ++q) {
      const std::string field = l.substr(q * 16, 15);
      char again[32];
      std::snprintf(again, sizeof again, "%15.6e", std::strtod(field.c_str(), nullptr));
      ASSERT_EQ(field, again) << line << " " << q;
      if (q < 6) {
        ASSERT_EQ(l[q * 16 + 15], ' ');
      }
    }
    ASSERT_EQ(l.substr(80, 32), "   0.000000e+00    0.000000e+00\n") << line;  // reserved
  }
}

// --- An independent integration of single nodes from the integrator's rules ---------------

struct Vec {
  double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Outcome of one node: ZBL screening tabulated every 0.005 Angstrom, velocity-Verlet-like steps
// of 1e-13 m of initial travel with the velocity kicked by the mean of the previous and the
// current acceleration, stop once separating beyond 10 Angstrom.
std::vector<double> ReferenceNode(double Z1, double Z2, double M1, double M2, double E, double pA) {
  const double a = 0.4683766 / (std::pow(Z1, 0.23) + std::pow(Z2, 0.23));  // [Angstrom]
  std::vector<double> phi(1000), dphi(1000);
  const double c[4] = {0.18179, 0.50986, 0.28018, 0.02817}, d[4] = {3.2, 0.9423, 0.4029, 0.2016};
  for (int i = 0; i < 1000; ++i) {
    const double x = 0.005 * i / a;
    phi[i] = dphi[i] = 0.0;
    for (int n = 0; n < 4; ++n) {
      phi[i] += c[n] * std::exp(-d[n] * x);
      dphi[i] -= c[n] * d[n] * std::exp(-d[n] * x) / a;
    }
  }
  const double m1 = M1 * 1.672623e-27, m2 = M2 * 1.672623e-27, e = 1.60217733e-19;
  const double K = 9e9 * e * e * Z1 * Z2, p = pA * 1e-10;
  const double vs = std::sqrt(2 * E * e / m1), dt = 1e-13 / vs;
  Vec rp{-3e-10, 0, p}, vp{vs, 0, 0}, rt{0, 0, 0}, vt{0, 0, 0}, ap0{0, 0, 0}, at0{0, 0, 0};
  for (double rprev = 1e-8;;) {
    const Vec s = rp - rt;
    const double r = std::sqrt(Dot(s, s));
    if (r > rprev && r > 1e-9) break;
    rprev = r;
    const double x = r * 2e12;
    double f = 0.0, fd = 0.0;
    if (x < 998) {
      const int j = static_cast<int>(x);
      f = phi[j] + (x - j) * (phi[j + 1] - phi[j]);
      fd = dphi[j] + (x - j) * (dphi[j + 1] - dphi[j]);
    }
    const double dV = K * (fd * 1e10 - f / r) / r;
    const Vec ap = s * (-dV / (r * m1)), at = s * (dV / (r * m2));
    rp = rp + vp * dt + ap * (0.5 * dt * dt);
    rt = rt + vt * dt + at * (0.5 * dt * dt);
    vp = vp + (ap0 + ap) * (0.5 * dt);
    vt = vt + (at0 + at) * (0.5 * dt);
    ap0 = ap;
    at0 = at;
  }
  const double toEV = 6.241506363094028e18;
  std::vector<double> out(7, 0.0);
  const double vpn = std::sqrt(Dot(vp, vp)), vtn = std::sqrt(Dot(vt, vt));
  const double tan1 = std::tan(std::acos(std::min(1.0, vp.x / std::max(vpn, 1e-5))));
  if (std::fabs(tan1) > 1e-10) out[0] = (rp.x - (std::hypot(rp.y, rp.z) - p) / tan1) * 1e10;
  const double slope = std::fabs(vt.x) >= 1e-10 ? vt.z / vt.x : (vt.z > 0 ? 1e30 : -1e30);
  out[1] = std::fabs(slope) > 1e-10 ? (rt.x - rt.z / slope) * 1e10 : rt.x * 1e10;
  out[2] = vt.x / std::max(vtn, 1e-5);
  out[3] = 0.5 * m1 * vpn * vpn * toEV;
  out[4] = 0.5 * m2 * vtn * vtn * toEV;
  return out;
}

TEST_F(BoronInSilicon, NodesAgreeWithAnIndependentIntegration) {
  const std::vector<double> v = FileValues();
  ASSERT_EQ(v.size(), 15120u);
  const struct {
    int i, k;
    const char* what;
  } nodes[] = {
      {0, 0, "head-on at 10 eV: the projectile turns back"},
      {24, 6, "1 keV at 0.1 Angstrom"},
      {36, 20, "grazing: 10 keV at 2.4 Angstrom"},
      {55, 2, "316 keV close collision"},
      {12, 29, "beyond the potential's cut at 5 Angstrom"},
  };
  for (const auto& n : nodes) {
    const std::vector<double> ref = ReferenceNode(5, 14, kB, kSi, EnergyGrid[n.i], ImpactGrid[n.k]);
    const double* got = Node(v, n.i, n.k);
    for (int q = 0; q < 5; ++q) {
      // The file holds floats printed with seven digits.
      const double tol = 2e-6 * std::fabs(ref[q]) + 1e-7 * EnergyGrid[n.i] * (q >= 3) + 1e-9;
      EXPECT_NEAR(got[q], static_cast<float>(ref[q]), tol) << n.what << ", value " << q;
    }
  }
  // Beyond the cut no force acts: E1 = E (to the two energy constants' ratio), the rest 0.
  const double* cut = Node(v, 12, 29);
  EXPECT_EQ(cut[0], 0.0);
  EXPECT_EQ(cut[1], 0.0);
  EXPECT_EQ(cut[2], 0.0);
  EXPECT_NEAR(cut[3], 100.0, 1e-4);
  EXPECT_EQ(cut[4], 0.0);
  // Head-on at 10 eV: boron is lighter than silicon and bounces back.
  EXPECT_LT(Node(v, 0, 0)[0], 0.0);
  EXPECT_NEAR(Node(v, 0, 0)[2], 1.0, 1e-3);
}

TEST_F(BoronInSilicon, TableIsPhysicallySane) {
  // Energy conservation E1 + E2 = E and the recoil kinematics E2 = E 4 m1 m2/(m1+m2)^2 cos^2,
  // measured over the whole grid. The fixed step (1e-13 m of initial travel) cannot resolve the
  // closest approach of near head-on collisions at hundreds of keV (about 1e-3 Angstrom), so
  // the bounds are set per region; the worst nodes are printed.
  const std::vector<double> v = FileValues();
  const double lambda = 4 * kB * kSi / ((kB + kSi) * (kB + kSi));
  struct Worst {
    double error = 0;
    int i = 0, k = 0;
  } energy, recoil, energyResolved, recoilResolved;
  for (int i = 0; i < kEnergyCount; ++i)
    for (int k = 0; k < kImpactCount; ++k) {
      const double* n = Node(v, i, k);
      const double E = EnergyGrid[i];
      const double dE = std::fabs(n[3] + n[4] - E) / E;
      const double dR = std::fabs(n[4] - E * lambda * n[2] * n[2]) / E;
      // Distance of closest approach of a head-on Coulomb collision [Angstrom].
      const double d0 = 14.4 * 5 * 14 / (E * kSi / (kB + kSi));
      const bool resolved = std::max(d0, ImpactGrid[k]) >= 0.1;  // at least ~100 steps
      auto note = [&](Worst& w, double e) {
        if (e > w.error) w = {e, i, k};
      };
      note(energy, dE);
      note(recoil, dR);
      if (resolved) {
        note(energyResolved, dE);
        note(recoilResolved, dR);
      }
      ASSERT_GE(n[3], 0.0);
      ASSERT_GE(n[4], 0.0);
      ASSERT_LE(std::fabs(n[2]), 1.0);
    }
  auto show = [](const char* what, const Worst& w) {
    std::cout << "  worst " << what << ": " << w.error << " at E = " << EnergyGrid[w.i]
              << " eV, p = " << ImpactGrid[w.k] << " A\n";
  };
  show("|E1 + E2 - E| / E", energy);
  show("|E2 - E L cos^2| / E", recoil);
  show("|E1 + E2 - E| / E, resolved", energyResolved);
  show("|E2 - E L cos^2| / E, resolved", recoilResolved);
  EXPECT_LT(energyResolved.error, 0.02);
  EXPECT_LT(recoilResolved.error, 0.011);
  EXPECT_LT(energy.error, 0.8);
  EXPECT_LT(recoil.error, 0.4);
}

TEST_F(BoronInSilicon, BinaryConversionRoundTrip) {
  // Second run: no binary yet, so the text file is read and converted.
  TBL second;
  testing::internal::CaptureStdout();
  second.Init(AtomList);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(said, "# Found ... " + dir_->Path() + "Zel0514.dat\n");
  ASSERT_TRUE(second.Tables[0][1]);
  EXPECT_FALSE(second.Tables[0][0]);  // B in B, Si in B, Si in Si: no file, generated when hit
  EXPECT_FALSE(second.Tables[1][0]);
  EXPECT_FALSE(second.Tables[1][1]);
  const std::vector<double> v = FileValues();
  EXPECT_EQ(std::memcmp(second.Tables[0][1].get(), v.data(), TBL::kTableBytes), 0);

  const std::string lit = dir_->Read("Zel0514.lit");
  ASSERT_EQ(lit.size(), 200u + TBL::kTableBytes);
  std::string header = "nE=72,n_S=30,nV=7";
  header += '\0';
  header += std::string(181, '%');
  header += '\n';
  EXPECT_EQ(lit.substr(0, 200), header);
  EXPECT_EQ(std::memcmp(lit.data() + 200, v.data(), TBL::kTableBytes), 0);

  // Third run: the binary file, reported with its colours and percentage.
  TBL third;
  testing::internal::CaptureStdout();
  third.Init(AtomList);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "# Found \033[34m" + dir_->Path() + "Zel0514.lit \033[0m(100%) OK. \n");
  EXPECT_EQ(std::memcmp(third.Tables[0][1].get(), v.data(), TBL::kTableBytes), 0);
  EXPECT_EQ(std::memcmp(third.Header, header.data(), 200), 0);
}

TEST_F(BoronInSilicon, ShortFilesAreNotUsed) {
  TableDir other;  // a directory of its own: TABLES3DDIR now points there
  const std::string half = text_->substr(0, text_->size() / 2);
  other.Write("Zel0514.dat", half);
  TBL t;
  testing::internal::CaptureStdout();
  t.Init(AtomList);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("# Warning: TBL::LoadASCII, " + other.Path() + "Zel0514.dat holds "),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(" of 15120 numbers, not used\n"), std::string::npos) << said;
  EXPECT_FALSE(t.Tables[0][1]);
  EXPECT_FALSE(other.Exists("Zel0514.lit"));

  std::string shortLit(200 + TBL::kTableBytes / 2, '\0');
  other.Write("Zel0514.lit", shortLit);
  testing::internal::CaptureStdout();
  EXPECT_EQ(t.LoadBinary(0, 1, "Zel0514.dat"), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("(50%) OK. \n# Warning: TBL::LoadBinary"),
            std::string::npos);
}

TEST_F(BoronInSilicon, LookupIsExactAtNodesAndBilinearBetween) {
  const std::vector<double> v = FileValues();
  TBL& t = *tbl_;
  for (int i : {0, 12, 40, 70})
    for (int k : {0, 7, 28}) {
      const double* n = Node(v, i, k);
      const ScatteringNode s = t.Lookup(1, 2, EnergyGrid[i], ImpactGrid[k]);
      EXPECT_EQ(s.ProjectileShift, std::min(n[0], 0.0));
      EXPECT_EQ(s.RecoilShift, n[1]);
      EXPECT_EQ(s.RecoilCos, n[2]);
      EXPECT_EQ(s.ProjectileEnergy, std::min(std::max(n[3], 0.0), EnergyGrid[i]));
      EXPECT_EQ(s.RecoilEnergy, n[4]);
      EXPECT_EQ(s.Reserved5, 0.0);
      EXPECT_EQ(s.Reserved6, 0.0);
    }
  // Midway in both directions: the mean of the four corners.
  const int i = 30, k = 10;
  const double E = 0.5 * (EnergyGrid[i] + EnergyGrid[i + 1]);
  const double p = 0.5 * (ImpactGrid[k] + ImpactGrid[k + 1]);
  const ScatteringNode s = t.Lookup(1, 2, E, p);
  const double mean = 0.25 * (Node(v, i, k)[1] + Node(v, i + 1, k)[1] + Node(v, i, k + 1)[1] +
                              Node(v, i + 1, k + 1)[1]);
  EXPECT_NEAR(s.RecoilShift, mean, 1e-12 * std::fabs(mean));
  EXPECT_EQ(first_.RecoilEnergy, t.Lookup(1, 2, 1000.0, 0.1).RecoilEnergy);
}

TEST_F(BoronInSilicon, LookupBelow10eVExtrapolatesTheFirstInterval) {
  const std::vector<double> v = FileValues();
  const double E = 5.0, p = 0.4;  // p = ImpactGrid[10]
  const double fE = (E - 10.0) / (12.11527659 - 10.0);
  const ScatteringNode s = tbl_->Lookup(1, 2, E, p);
  auto extrapolated = [&](int q) { return Node(v, 0, 10)[q] + fE * (Node(v, 1, 10)[q] - Node(v, 0, 10)[q]); };
  EXPECT_NEAR(s.RecoilShift, extrapolated(1), 1e-12);
  EXPECT_NEAR(s.RecoilCos, extrapolated(2), 1e-12);
  EXPECT_EQ(s.ProjectileEnergy, std::min(std::max(extrapolated(3), 0.0), E));
  EXPECT_GE(s.ProjectileEnergy, 0.0);
  EXPECT_LE(s.ProjectileEnergy, E);
  EXPECT_EQ(s.RecoilEnergy, std::max(extrapolated(4), 0.0));
}

TEST_F(BoronInSilicon, BeyondTheGridEndsTheRunWith407) {
  const struct {
    double E, p;
    const char* regex;
  } cases[] = {
      {8254041.852, 1.0, "# Error: Maximum energy tabulated reached\n# E= 8.25404e\\+06 eV, "
                         "p=1 angstroms\n# nE= 71, np=13\n"},
      {1e7, 0.5, "# nE= 71, np=10\n"},
      {1000.0, 5.0, "# E= 1000 eV, p=5 angstroms\n# nE= 24, np=29\n"},
      {1000.0, 7.5, "# nE= 24, np=29\n"},
      {std::nan(""), 1.0, "# nE= 71, np=13\n"},
  };
  for (const auto& c : cases)
    EXPECT_EXIT(tbl_->Lookup(1, 2, c.E, c.p), testing::ExitedWithCode(407 & 255), c.regex) << c.E;
  // Just inside the grid.
  EXPECT_GT(tbl_->Lookup(1, 2, 8254041.0, 4.999).ProjectileEnergy, 8.2e6);
}

TEST(ScatteringTableNames, LetterFromThePairsCodeAndAtomicNumbersOnly) {
  const std::uint16_t saved[2] = {PotentialTypes[5][14], PotentialTypes[14][5]};
  PotentialTypes[5][14] = 1;
  PotentialTypes[14][5] = 0;
  EXPECT_EQ(TBL::FileName(5, 14), "Sel0514.dat");
  EXPECT_EQ(TBL::FileName(14, 5), "Zel1405.dat");
  PotentialTypes[5][14] = 4;
  EXPECT_EQ(TBL::FileName(5, 14), "Lel0514.dat");
  PotentialTypes[5][14] = 7;
  EXPECT_EQ(TBL::FileName(5, 14), "Zel0514.dat");
  PotentialTypes[5][14] = saved[0];
  PotentialTypes[14][5] = saved[1];
  EXPECT_EQ(TBL::FileName(92, 99), "Zel9299.dat");
}

TEST(ScatteringGrids, DecadesAndOrder) {
  for (int d = 0; d < 6; ++d) EXPECT_EQ(EnergyGrid[12 * d], std::pow(10.0, d + 1));
  for (int i = 1; i < kEnergyCount; ++i) EXPECT_GT(EnergyGrid[i], EnergyGrid[i - 1]);
  for (int k = 1; k <= kImpactCount; ++k) EXPECT_GT(ImpactGrid[k], ImpactGrid[k - 1]);
  EXPECT_EQ(ImpactGrid[kImpactCount - 1], 5.0);
  EXPECT_TRUE(std::isinf(ImpactGrid[kImpactCount]));
}

}  // namespace
