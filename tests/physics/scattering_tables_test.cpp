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
#include <utility>
#include <vector>

#include "common/said.h"
#include "input/parameters.h"
#include "physics/table_dir.h"
#include "physics/table_files.h"
#include "target/species.h"

namespace {

constexpr double kB = 11.009, kSi = 27.977;  // masses [amu] of 11B and 28Si

// Boron (species 1) and silicon (species 2); the B-in-Si table is generated once, on the first
// lookup, into a fresh table directory shared by the tests of this suite.
class BoronInSilicon : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TableDir;
    atoms_ = new List<Atom>;
    atoms_->Add(Atom("B", kB, 5, 0.0));
    atoms_->Add(Atom("Si", kSi, 14, 0.0));
    tbl_ = new TBL;
    tbl_->Atoms = atoms_;
    Said said;
    tbl_->Messages = &said.streams;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    first_ = tbl_->Lookup(1, 2, 1000.0, 0.1);
    console_ = new std::string(testing::internal::GetCapturedStdout() +
                               testing::internal::GetCapturedStderr());
    tbl_->Messages = nullptr;
    generationOut_ = new std::string(said.Out());
    generationErr_ = new std::string(said.Err());
    text_ = new std::string(TablePayload(dir_->Read("Zel0514_v3.dat")));
  }
  static void TearDownTestSuite() {
    delete tbl_;
    delete text_;
    delete generationOut_;
    delete generationErr_;
    delete console_;
    delete dir_;
    delete atoms_;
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
  static List<Atom>* atoms_;
  static TBL* tbl_;
  static ScatteringNode first_;
  static std::string* text_;
  static std::string* generationOut_;
  static std::string* generationErr_;
  static std::string* console_;  // what the generation wrote to standard output and error
};
TableDir* BoronInSilicon::dir_ = nullptr;
List<Atom>* BoronInSilicon::atoms_ = nullptr;
TBL* BoronInSilicon::tbl_ = nullptr;
ScatteringNode BoronInSilicon::first_{};
std::string* BoronInSilicon::text_ = nullptr;
std::string* BoronInSilicon::generationOut_ = nullptr;
std::string* BoronInSilicon::generationErr_ = nullptr;
std::string* BoronInSilicon::console_ = nullptr;

// The generation's announcements go to the table's output stream, its progress to its error
// stream, nothing to the console.
TEST_F(BoronInSilicon, GenerationOnFirstLookupWritesTheTextFile) {
  EXPECT_EQ(*console_, "");
  EXPECT_EQ(*generationOut_,
            "# Generating nuclear stopping table Zel0514_v3.dat\n"
            "# Z1 = 5,Z2 = 14,W1 = 11.009,W2 = 27.977\n"
            "# Found ... " + dir_->Path() + "Zel0514_v3.dat\n");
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
  EXPECT_FALSE(dir_->Exists("Zel0514_v3.lit"));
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

// --- The classical scattering integral by Gauss-Mehler quadrature -----------------------------
//
// An independent route to the outcome of a node: the centre-of-mass deflection and the time
// integral of the collision as integrals over the separation, evaluated by Gauss-Mehler
// (Chebyshev-Gauss) quadrature after the substitution u = r0 / r (M. T. Robinson and
// I. M. Torrens, Phys. Rev. B 9, 5008 (1974); W. Eckstein, Computer Simulation of Ion-Solid
// Interactions, Springer 1991, ch. 2).

struct QuadratureNode {
  double theta;  // centre-of-mass deflection [rad]
  double tau;    // time integral [Angstrom]
};

// The potential the integrator feels [eV]: the integral, from r out to the cut at 4.99 Angstrom,
// of its force K (Phi' - Phi / r) / r with Phi and Phi' interpolated linearly in the pair's
// screening table. (Phi' is interpolated on its own, so this differs from K Phi / r with the
// interpolated Phi by about 1e-4.) In each table cell Phi = g + d r and Phi' = al + be r, so
// the integrand K ((al - d) / r + be - g / r^2) has the antiderivative
// K ((al - d) ln r + be r + g / r).
class PairPotential {
 public:
  PairPotential(int Z1, int Z2) {
    ssf_.Init(Z1, Z2, kUniversalPotential);
    K_ = TC::kCoulomb * TC::kElementaryCharge * 1e10 * Z1 * Z2;  // [eV Angstrom]
    for (int j = kCells - 1; j >= 1; --j)
      beyond_[j] = beyond_[j + 1] + Antiderivative(j, (j + 1) / 200.0) - Antiderivative(j, j / 200.0);
  }
  double operator()(double r) const {
    const int j = static_cast<int>(200.0 * r);
    if (j >= kCells) return 0.0;
    return -(Antiderivative(j, (j + 1) / 200.0) - Antiderivative(j, r) + beyond_[j + 1]);
  }

 private:
  static constexpr int kCells = 998;
  double Antiderivative(int j, double r) const {
    const double d = 200.0 * (ssf_.Phi[j + 1] - ssf_.Phi[j]), g = ssf_.Phi[j] - j * d / 200.0;
    const double be = 200.0 * (ssf_.DPhi[j + 1] - ssf_.DPhi[j]), al = ssf_.DPhi[j] - j * be / 200.0;
    return K_ * ((al - d) * std::log(r) + be * r + g / r);
  }
  SSF ssf_;
  double K_ = 0.0;
  double beyond_[kCells + 1] = {};
};

QuadratureNode Quadrature(const PairPotential& V, double M1, double M2, double E, double p) {
  const double Ec = E * M2 / (M1 + M2);  // centre-of-mass energy [eV]
  auto g2 = [&](double r) { return 1.0 - V(r) / Ec - p * p / (r * r); };
  // Closest approach: the outermost root of g2, by bisection in log r.
  double lo = 1e-9, hi = 20.0;
  for (int it = 0; it < 200; ++it) {
    const double mid = std::sqrt(lo * hi);
    (g2(mid) > 0.0 ? hi : lo) = mid;
  }
  const double r0 = hi;
  constexpr int N = 20000;  // nodes on (-1, 1); the even integrands need half of them
  double sumTheta = 0.0, sumTau = 0.0;
  for (int j = 1; j <= N / 2; ++j) {
    const double u = std::cos((2 * j - 1) * M_PI / (2 * N));
    const double r = r0 / u;
    const double w = std::sqrt(1.0 - u * u);
    const double inv = 1.0 / std::sqrt(std::max(g2(r), 1e-300));
    sumTheta += w * inv;
    sumTau += w * (inv - 1.0 / std::sqrt(1.0 - p * p / (r * r))) / (u * u);
  }
  const double weight = M_PI / N;
  QuadratureNode q;
  q.theta = M_PI - 2.0 * p / r0 * weight * sumTheta;
  q.tau = std::sqrt(std::max(r0 * r0 - p * p, 0.0)) - r0 * weight * sumTau;
  return q;
}

TEST_F(BoronInSilicon, NodesAgreeWithTheScatteringIntegral) {
  const std::vector<double> v = FileValues();
  ASSERT_EQ(v.size(), 15120u);
  const PairPotential V(5, 14);
  const double A = kSi / kB, lambda = 4 * kB * kSi / ((kB + kSi) * (kB + kSi));
  const struct {
    int i, k;
    const char* what;
  } nodes[] = {
      {0, 0, "head-on at 10 eV: the projectile turns back"},
      {0, 13, "10 eV at 1 Angstrom"},
      {24, 6, "1 keV at 0.1 Angstrom"},
      {36, 20, "grazing: 10 keV at 2.4 Angstrom"},
      {55, 2, "316 keV close collision"},
      {61, 0, "head-on at 1.2 MeV (closest approach 1e-4 Angstrom)"},
      {71, 0, "head-on at 8.3 MeV"},
      {71, 12, "8.3 MeV at 0.8 Angstrom"},
      {12, 29, "beyond the potential's cut at 5 Angstrom"},
  };
  for (const auto& n : nodes) {
    const double E = EnergyGrid[n.i], p = ImpactGrid[n.k];
    const QuadratureNode q = Quadrature(V, kB, kSi, E, p);
    const double* got = Node(v, n.i, n.k);
    const double s = std::sin(0.5 * q.theta), t = std::tan(0.5 * q.theta);
    // Deflection: recoil energy and recoil direction (at 90 - theta/2 degrees to the beam).
    EXPECT_NEAR(got[4] / E, lambda * s * s, 1e-5 * lambda * s * s + 1e-7) << n.what;
    EXPECT_NEAR(got[3] / E, 1.0 - lambda * s * s, 1e-5) << n.what;
    EXPECT_NEAR(got[2], s, 1e-5 * s + 1e-7) << n.what;
    // Where the asymptotes meet the incident axis: the projectile's outgoing asymptote meets its
    // incoming line x1 before the target's starting point, the recoil's crosses the axis
    // x2 = p tan(theta/2) - x1 beyond it.
    const double x1 = (2.0 * q.tau + (A - 1.0) * p * t) / (1.0 + A);
    const double x2 = p * t - x1;
    EXPECT_NEAR(got[0], -x1, 1e-5 + 1e-5 * std::fabs(x1)) << n.what;
    EXPECT_NEAR(got[1], x2, 1e-5 + 1e-5 * std::fabs(x2)) << n.what;
  }
  // Beyond the cut no force acts: the projectile keeps its energy, the rest is 0.
  const double* cut = Node(v, 12, 29);
  EXPECT_EQ(cut[0], 0.0);
  EXPECT_EQ(cut[1], 0.0);
  EXPECT_EQ(cut[2], 0.0);
  EXPECT_FLOAT_EQ(cut[3], 100.0);
  EXPECT_EQ(cut[4], 0.0);
  // Head-on at 10 eV: boron is lighter than silicon and bounces back.
  EXPECT_LT(Node(v, 0, 0)[0], 0.0);
  EXPECT_NEAR(Node(v, 0, 0)[2], 1.0, 1e-3);
}

TEST_F(BoronInSilicon, EveryNodeConservesEnergyAndMomentum) {
  // E1 + E2 = E, and the recoil kinematics of momentum conservation
  // E2 = E 4 m1 m2 / (m1 + m2)^2 cos^2(recoil angle), over the whole grid.
  const std::vector<double> v = FileValues();
  const double lambda = 4 * kB * kSi / ((kB + kSi) * (kB + kSi));
  for (int i = 0; i < kEnergyCount; ++i)
    for (int k = 0; k < kImpactCount; ++k) {
      const double* n = Node(v, i, k);
      const double E = EnergyGrid[i];
      EXPECT_LT(std::fabs(n[3] + n[4] - E) / E, 1e-4) << "E = " << E << ", p = " << ImpactGrid[k];
      EXPECT_LT(std::fabs(n[4] - E * lambda * n[2] * n[2]) / E, 1e-4)
          << "E = " << E << ", p = " << ImpactGrid[k];
      ASSERT_GE(n[3], 0.0);
      ASSERT_GE(n[4], 0.0);
      ASSERT_LE(std::fabs(n[2]), 1.0);
    }
}

TEST_F(BoronInSilicon, BinaryConversionRoundTrip) {
  // Second run: no binary yet, so the text file is read and converted.
  Said said;
  TBL second;
  second.Messages = &said.streams;
  second.Init(*atoms_);
  EXPECT_EQ(said.Out(), "# Found ... " + dir_->Path() + "Zel0514_v3.dat\n");
  ASSERT_TRUE(second.Tables[0][1]);
  EXPECT_FALSE(second.Tables[0][0]);  // B in B, Si in B, Si in Si: no file, generated when hit
  EXPECT_FALSE(second.Tables[1][0]);
  EXPECT_FALSE(second.Tables[1][1]);
  const std::vector<double> v = FileValues();
  EXPECT_EQ(std::memcmp(second.Tables[0][1].get(), v.data(), TBL::kTableBytes), 0);

  const std::string lit = TablePayload(dir_->Read("Zel0514_v3.lit"));
  ASSERT_EQ(lit.size(), 200u + TBL::kTableBytes);
  std::string header = "nE=72,n_S=30,nV=7";
  header += '\0';
  header += std::string(181, '%');
  header += '\n';
  EXPECT_EQ(lit.substr(0, 200), header);
  EXPECT_EQ(std::memcmp(lit.data() + 200, v.data(), TBL::kTableBytes), 0);

  // Third run: the binary file, reported with its colours and percentage.
  TBL third;
  third.Messages = &said.streams;
  third.Init(*atoms_);
  EXPECT_EQ(said.Out(),
            "# Found \033[34m" + dir_->Path() + "Zel0514_v3.lit \033[0m(100%) OK. \n");
  EXPECT_EQ(std::memcmp(third.Tables[0][1].get(), v.data(), TBL::kTableBytes), 0);
  EXPECT_EQ(std::memcmp(third.Header, header.data(), 200), 0);
}

// Files that fail their check are not used, with one line each: the pair is then made from the
// text file, or generated when first needed. A binary file of the right size with damaged
// content, an empty one, one without the table header; a text file whose header is sound but
// whose numbers are too few.
TEST_F(BoronInSilicon, UnusableFilesAreNotUsed) {
  TableDir other;  // a directory of its own: TABLES3DDIR now points there
  const std::string text = *text_;
  ASSERT_TRUE(WriteTableFile(other / "Zel0514_v3.dat", TableKind::ScatteringText,
                             kScatteringTableVersion, {{text.data(), text.size()}}));
  {
    TBL converts;
    converts.Init(*atoms_);
  }
  const std::string good = other.Read("Zel0514_v3.lit");
  const std::string lit = TablePayload(good);
  ASSERT_EQ(lit.size(), 200 + TBL::kTableBytes);
  std::string damaged = good;
  damaged[32 + 200 + 8 * 5000] ^= 0x40;
  const std::pair<std::string, std::string> cases[] = {
      {damaged, "checksum mismatch"},
      {"", "empty file"},
      {lit, "no table header: an older or foreign file"}};
  for (const auto& [content, reason] : cases) {
    other.Write("Zel0514_v3.lit", content);
    Said said;
    TBL t;
    t.Messages = &said.streams;
    EXPECT_EQ(t.LoadBinary(0, 1, "Zel0514_v3.dat"), 0) << reason;
    EXPECT_EQ(said.Out(),
              "# Table " + other.Path() + "Zel0514_v3.lit is not usable (" + reason +
                  "): it is made again\n");
    EXPECT_FALSE(t.Tables[0][1]);
  }

  // The damaged binary file gives way to the text file, converted again.
  other.Write("Zel0514_v3.lit", damaged);
  {
    TBL t;
    t.Init(*atoms_);
    ASSERT_TRUE(t.Tables[0][1]);
    EXPECT_EQ(other.Read("Zel0514_v3.lit"), good);
  }

  const std::string half = text.substr(0, text.size() / 2);
  ASSERT_TRUE(WriteTableFile(other / "Zel0514_v3.dat", TableKind::ScatteringText,
                             kScatteringTableVersion, {{half.data(), half.size()}}));
  Said messages;
  TBL t;
  t.Messages = &messages.streams;
  EXPECT_EQ(t.LoadASCII(0, 1, "Zel0514_v3.dat"), 0);
  const std::string said = messages.Out();
  EXPECT_NE(said.find("# Table " + other.Path() + "Zel0514_v3.dat is not usable ("),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(" of 15120 numbers): it is made again\n"), std::string::npos) << said;
  EXPECT_FALSE(t.Tables[0][1]);
}

TEST_F(BoronInSilicon, TablesOfAnEarlierVersionAreNotRead) {
  // Tables made before the file names carried a version: whole, readable files that set-up
  // must leave alone, so that the pair is generated anew when first needed.
  TableDir other;
  other.Write("Zel0514.dat", *text_);
  const std::vector<double> v = FileValues();
  other.Write("Zel0514.lit", std::string(200, '%') +
                                 std::string(reinterpret_cast<const char*>(v.data()),
                                             v.size() * sizeof(double)));
  Said said;
  TBL t;
  t.Messages = &said.streams;
  t.Init(*atoms_);
  EXPECT_EQ(said.Out(), "");
  EXPECT_FALSE(t.Tables[0][1]);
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

TEST_F(BoronInSilicon, BeyondTheGridIsRecordedAndTheProjectileGoesOnUnscattered) {
  const struct {
    double E, p;
    const char* where;
  } cases[] = {
      {8254041.852, 1.0, "# E= 8.25404e+06 eV, p=1 angstroms\n# nE= 71, np=13\n"},
      {1e7, 0.5, "# E= 1e+07 eV, p=0.5 angstroms\n# nE= 71, np=10\n"},
      {1000.0, 5.0, "# E= 1000 eV, p=5 angstroms\n# nE= 24, np=29\n"},
      {1000.0, 7.5, "# E= 1000 eV, p=7.5 angstroms\n# nE= 24, np=29\n"},
      {std::nan(""), 1.0, "# E= nan eV, p=1 angstroms\n# nE= 71, np=13\n"},
  };
  for (const auto& c : cases) {
    tbl_->FirstError.reset();
    const ScatteringNode s = tbl_->Lookup(1, 2, c.E, c.p);
    ASSERT_TRUE(tbl_->FirstError) << c.where;
    EXPECT_EQ(tbl_->FirstError->Status, 407);
    EXPECT_EQ(tbl_->FirstError->Message,
              std::string("# Error: Maximum energy tabulated reached\n") + c.where);
    if (!std::isnan(c.E)) {
      EXPECT_EQ(s.ProjectileEnergy, c.E);
    }
    EXPECT_EQ(s.ProjectileShift, 0.0);
    EXPECT_EQ(s.RecoilEnergy, 0.0);
  }
  // A later failure leaves the first error in place.
  const std::string first = tbl_->FirstError->Message;
  tbl_->Lookup(1, 2, 1000.0, 6.0);
  EXPECT_EQ(tbl_->FirstError->Message, first);
  tbl_->FirstError.reset();
  // Just inside the grid.
  EXPECT_GT(tbl_->Lookup(1, 2, 8254041.0, 4.999).ProjectileEnergy, 8.2e6);
  EXPECT_FALSE(tbl_->FirstError);
}

TEST(ScatteringTableFailures, AreRecordedAndNoTableIsGeneratedAfterThem) {
  TableDir dir;
  List<Atom> atoms;
  atoms.Add(Atom("B", kB, 5, 0.0));
  atoms.Add(Atom("Si", kSi, 14, 0.0));
  PotentialTypeTable types = {};
  types[5][14] = 1;  // a specific screening function, whose file is missing
  Said said;
  TBL t;
  t.Atoms = &atoms;
  t.PotentialTypes = &types;
  t.Messages = &said.streams;

  const ScatteringNode s = t.Lookup(1, 2, 1000.0, 0.1);
  EXPECT_EQ(said.Err(), "");  // the error is the run layer's to print
  const std::string out = said.Out();
  EXPECT_NE(out.find("# Generating nuclear stopping table Sel0514_v3.dat\n"), std::string::npos);
  ASSERT_TRUE(t.FirstError);
  EXPECT_EQ(t.FirstError->Status, 300);
  EXPECT_EQ(t.FirstError->Message,
            "# Error: SSF::Init, I can't read the specific screening function " + dir.Path() +
                "ssf0514.dat\n");
  EXPECT_EQ(s.ProjectileEnergy, 1000.0);
  EXPECT_EQ(s.RecoilEnergy, 0.0);
  EXPECT_EQ(t.Tables[0][1], nullptr);

  // No other pair is generated once an error is recorded (the run ends with the first one).
  EXPECT_EQ(t.Lookup(2, 1, 500.0, 0.1).ProjectileEnergy, 500.0);
  EXPECT_EQ(said.Out(), "");
  EXPECT_EQ(t.Tables[1][0], nullptr);
  EXPECT_EQ(t.FirstError->Status, 300);

  // Species outside the tables.
  for (const auto& pair : {std::pair<int, int>{0, 1}, {1, 11}}) {
    TBL u;
    u.Atoms = &atoms;
    EXPECT_EQ(u.Lookup(pair.first, pair.second, 200.0, 0.1).ProjectileEnergy, 200.0);
    ASSERT_TRUE(u.FirstError);
    EXPECT_EQ(u.FirstError->Status, 404);
    EXPECT_EQ(u.FirstError->Message, "# Error: TBL::Lookup, species " +
                                         std::to_string(pair.first) + ", " +
                                         std::to_string(pair.second) + " outside 1..10\n");
  }
}

TEST(ScatteringTableNames, LetterFromThePairsCodeAndAtomicNumbersOnly) {
  PotentialTypeTable types = {};
  TBL tbl;
  EXPECT_EQ(tbl.PotentialType(5, 14), kUniversalPotential);  // no table: universal
  tbl.PotentialTypes = &types;
  struct Case {
    int code, Z1, Z2;
    const char* name;
  };
  for (const Case c : {Case{1, 5, 14, "Sel0514_v3.dat"}, Case{4, 5, 14, "Lel0514_v3.dat"},
                       Case{7, 5, 14, "Zel0514_v3.dat"}, Case{0, 92, 99, "Zel9299_v3.dat"}}) {
    types[c.Z1][c.Z2] = static_cast<std::uint16_t>(c.code);
    EXPECT_EQ(TBL::FileName(tbl.PotentialType(c.Z1, c.Z2), c.Z1, c.Z2), c.name) << c.code;
    // The code of the pair in its order only.
    EXPECT_EQ(TBL::FileName(tbl.PotentialType(c.Z2, c.Z1), c.Z2, c.Z1)[0], 'Z') << c.code;
  }
  EXPECT_EQ(tbl.PotentialType(100, 14), kUniversalPotential);  // outside the table
}

TEST(ScatteringGrids, DecadesAndOrder) {
  for (int d = 0; d < 6; ++d) EXPECT_EQ(EnergyGrid[12 * d], std::pow(10.0, d + 1));
  for (int i = 1; i < kEnergyCount; ++i) EXPECT_GT(EnergyGrid[i], EnergyGrid[i - 1]);
  for (int k = 1; k <= kImpactCount; ++k) EXPECT_GT(ImpactGrid[k], ImpactGrid[k - 1]);
  EXPECT_EQ(ImpactGrid[kImpactCount - 1], 5.0);
  EXPECT_TRUE(std::isinf(ImpactGrid[kImpactCount]));
}

}  // namespace
