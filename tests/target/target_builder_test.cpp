#include "target/target_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "common/said.h"
#include "target/species.h"
#include "target/temp_dir.h"

namespace {

constexpr double kSi = 5.431;    // Angstrom
constexpr double kGaAs = 5.653;  // Angstrom
const double kPi = std::acos(-1.0);

List<Atom> AtomsOf(std::initializer_list<Atom> species) {
  List<Atom> atoms;
  for (const Atom& a : species) atoms.Add(a);
  return atoms;
}

XTalEntry Entry(Vector3D position, int species1, int latticeType = kFaceCentered, int species2 = -1,
                double fraction1 = 1.0) {
  XTalEntry e;
  e.Position = position;
  e.Species1 = species1;
  e.Species2 = species2 < 0 ? species1 : species2;
  e.Fraction1 = fraction1;
  e.LatticeType = latticeType;
  return e;
}

Layer MakeLayer(std::initializer_list<XTalEntry> basis, double a = kSi, double xMin = 0.0,
                double xMax = 1e9) {
  Layer l;
  l.LatticeParameter = Vector3D(a, a, a);
  l.XMin = xMin;
  l.XMax = xMax;
  for (const XTalEntry& e : basis) l.XTal.Add(e);
  return l;
}

Layer Diamond(int species = 1, double a = kSi) {
  return MakeLayer({Entry({0, 0, 0}, species), Entry({0.25, 0.25, 0.25}, species)}, a);
}
Layer Zincblende(int first, int second, double a) {
  return MakeLayer({Entry({0, 0, 0}, first), Entry({0.25, 0.25, 0.25}, second)}, a);
}

struct Built {
  List<Crystal> crystals;
  double front = 0.0, back = 0.0;
  MaybeError error;
};

// The target built with `said` as its streams (when given).
Built Build(const List<Atom>& atoms, List<Layer>& layers, bool tablesWanted = false,
            bool verbose = false, Said* said = nullptr) {
  Said unheard;
  Built b;
  b.error = BuildTarget(TargetSettings(), atoms, layers, Matrix3::Identity(), tablesWanted,
                        verbose, (said != nullptr ? said : &unheard)->streams, b.crystals, b.front,
                        b.back);
  return b;
}

const Atom kSiAtom("Si", 28.086, 14, 519), kGa("Ga", 69.72, 31, 320), kAs("As", 74.92, 33, 285),
    kO("O", 15.999, 8, 0);

}  // namespace

TEST(BuildTarget, DefaultDiamondLayer) {
  const List<Atom> atoms = AtomsOf({kSiAtom});
  List<Layer> layers;
  Built b = Build(atoms, layers);
  ASSERT_EQ(layers.Count(), 1);
  const Layer& l = layers.At(1);
  EXPECT_EQ(l.XMin, 0.0);
  EXPECT_EQ(l.XMax, 1e9);
  EXPECT_EQ(l.Amorphous, kCrystalline);
  EXPECT_EQ(l.LatticeParameter, Vector3D(kSi, kSi, kSi));
  ASSERT_EQ(l.XTal.Count(), 2);
  const Vector3D positions[] = {{0, 0, 0}, {0.25, 0.25, 0.25}};
  int n = 0;
  for (const XTalEntry& e : l.XTal) {
    EXPECT_EQ(e.Position, positions[n++]);
    EXPECT_EQ(e.Species1, 1);
    EXPECT_EQ(e.Species2, 1);
    EXPECT_EQ(e.Fraction1, 1.0);
    EXPECT_EQ(e.LatticeType, kFaceCentered);
    EXPECT_EQ(e.Ed1, 15.0);
    EXPECT_EQ(e.Ed2, 15.0);
  }
  EXPECT_EQ(b.front, 0.0);
  EXPECT_EQ(b.back, 1e9);
  ASSERT_EQ(b.crystals.Count(), 1);
  Crystal& c = b.crystals.At(1);
  EXPECT_NEAR(c.Density, 8.0 / (kSi * kSi * kSi) * 1e24, 1e9);
  EXPECT_EQ(c.Radius, TargetSettings().InteractionRadius);
  EXPECT_EQ(c.DefaultFlight, TargetSettings().GhiLimit);
  EXPECT_EQ(c.Window, TargetSettings().SimultaneousDistance);
  EXPECT_EQ(c.Sites().Count(), c.Neighbours(0).Count());
  EXPECT_EQ(c.Sites().At(1).R, kZeroVector);
  EXPECT_TRUE(c.Density3D->Grid.empty());  // the master builds no density table
}

TEST(BuildTarget, LayerWithoutBasisAtomsGetsTheDiamondBasis) {
  // The input reader closes the last layer even when no layer keyword was given.
  const List<Atom> atoms = AtomsOf({kGa, kAs});
  List<Layer> layers;
  layers.Add(Zincblende(1, 2, kGaAs));
  layers.Add(MakeLayer({}, 0.0, 0.0, 1e9));
  Built b = Build(atoms, layers);
  ASSERT_EQ(layers.At(2).XTal.Count(), 2);
  EXPECT_EQ(layers.At(2).XTal.At(2).Position, Vector3D(0.25, 0.25, 0.25));
  EXPECT_EQ(layers.At(2).XTal.At(2).Species1, 1);
  EXPECT_EQ(b.crystals.At(2).Cell, Vector3D(kSi, kSi, kSi));  // (0, 0, 0) reads as 5.431
  EXPECT_NEAR(b.crystals.At(2).Density, 8.0 / (kSi * kSi * kSi) * 1e24, 1e9);
}

// A list the build adds to that cannot grow (its pool limited to no node, as when memory runs
// out) stops the build with status 302 and the list's message.
TEST(BuildTarget, AListThatCannotGrowStopsTheBuildWithItsError) {
  const List<Atom> atoms = AtomsOf({kSiAtom});
  for (const bool layersLimited : {true, false}) {
    List<Layer> layers = layersLimited ? List<Layer>(0) : List<Layer>();
    List<Crystal> crystals = layersLimited ? List<Crystal>() : List<Crystal>(0);
    double front = 0.0, back = 0.0;
    Said said;
    const MaybeError error = BuildTarget(TargetSettings(), atoms, layers, Matrix3::Identity(),
                                         false, false, said.streams, crystals, front, back);
    ASSERT_TRUE(error) << layersLimited;
    EXPECT_EQ(error->Status, 302);
    EXPECT_EQ(error->Message, "# Error: List::Add, Allocate error\n");
    EXPECT_TRUE(crystals.Empty());
  }
}

TEST(BuildTarget, TwoLayersGiveSurfacesCrystalsAndLayerLookup) {
  const List<Atom> atoms = AtomsOf({kSiAtom, kGa, kAs});
  List<Layer> layers;
  Layer top = Diamond(1);
  top.XMax = 100;
  Layer bottom = Zincblende(2, 3, kGaAs);
  bottom.XMin = 100;
  layers.Add(top);
  layers.Add(bottom);
  Built b = Build(atoms, layers);
  EXPECT_EQ(b.front, 0.0);
  EXPECT_EQ(b.back, 1e9);
  ASSERT_EQ(b.crystals.Count(), 2);
  EXPECT_EQ(b.crystals.At(1).Cell, Vector3D(kSi, kSi, kSi));
  EXPECT_EQ(b.crystals.At(2).Cell, Vector3D(kGaAs, kGaAs, kGaAs));
  EXPECT_EQ(b.crystals.At(2).Sites().At(1).Species, 2);

  struct Case {
    double depth;
    int index;
  } cases[] = {{50, 0},   {1e-9, 0}, {150, 1},  {5e8, 1},
               {100, -1},  // strict bounds: the common boundary belongs to neither layer
               {0, -1},   {-5, -1},  {1e9, -1}, {2e9, -1}};
  for (const Case& k : cases) {
    const LayerAtDepth found = FindLayerAt(k.depth, layers, b.crystals);
    EXPECT_EQ(found.index, k.index) << "depth " << k.depth;
    if (k.index < 0) {
      EXPECT_EQ(found.layer, nullptr);
      EXPECT_EQ(found.crystal, nullptr);
    } else {
      EXPECT_EQ(found.layer, &layers.At(k.index + 1));
      EXPECT_EQ(found.crystal, &b.crystals.At(k.index + 1));
    }
  }

  // Surfaces come from the extreme depths whatever the layer order.
  List<Layer> reversed;
  Layer deep = Diamond(1);
  deep.XMin = 100;
  deep.XMax = 250;
  Layer shallow = Diamond(1);
  shallow.XMin = 20;
  shallow.XMax = 100;
  reversed.Add(deep);
  reversed.Add(shallow);
  Built r = Build(atoms, reversed);
  EXPECT_EQ(r.front, 20.0);
  EXPECT_EQ(r.back, 250.0);
  EXPECT_EQ(FindLayerAt(50, reversed, r.crystals).index, 1);
}

TEST(BuildTarget, ZincblendeCompoundAlternatesItsSpecies) {
  const List<Atom> atoms = AtomsOf({kGa, kAs});
  List<Layer> layers;
  layers.Add(Zincblende(1, 2, kGaAs));
  Built b = Build(atoms, layers);
  Crystal& c = b.crystals.At(1);
  EXPECT_NEAR(c.Density, 8.0 / (kGaAs * kGaAs * kGaAs) * 1e24, 1e9);
  // Around the Ga atom at the origin: 4 As at a sqrt(3)/4, then 12 Ga at a / sqrt(2).
  const LatticeSite first = c.Sites().At(1);
  EXPECT_EQ(first.Species, 1);
  for (int n = 2; n <= 5; ++n) {
    EXPECT_EQ(c.Sites().At(n).Species, 2);
    EXPECT_NEAR(c.Sites().At(n).R.Norm(), kGaAs * std::sqrt(3.0) / 4, 1e-12);
  }
  for (int n = 6; n <= 17; ++n) {
    EXPECT_EQ(c.Sites().At(n).Species, 1);
    EXPECT_NEAR(c.Sites().At(n).R.Norm(), kGaAs / std::sqrt(2.0), 1e-12);
  }
}

TEST(DensityTableName, FromSpeciesCountsOrTheGivenName) {
  const List<Atom> atoms = AtomsOf({kSiAtom, kGa, kAs, kO});
  struct Case {
    Layer layer;
    const char* name;
  } cases[] = {
      {Diamond(1), "EDT_Si"},
      {Zincblende(2, 3, kGaAs), "EDT_GaAs"},
      {Zincblende(3, 2, kGaAs), "EDT_GaAs"},  // species order, not entry order
      {MakeLayer({Entry({0, 0, 0}, 1), Entry({0.1, 0, 0}, 4), Entry({0.2, 0, 0}, 4)}), "EDT_SiO2"},
      // Mixed site: Ga 1 + As 1, plus a pure As site counted twice: Ga 1, As 3.
      {MakeLayer({Entry({0, 0, 0}, 2, kFaceCentered, 3, 0.5), Entry({0.25, 0.25, 0.25}, 3)}),
       "EDT_GaAs3"},
      // Ten O sites for one Si: Si 2, O 20, gcd 2.
      {MakeLayer({Entry({0, 0, 0}, 1), Entry({0.05, 0, 0}, 4), Entry({0.1, 0, 0}, 4),
                  Entry({0.15, 0, 0}, 4), Entry({0.2, 0, 0}, 4), Entry({0.25, 0, 0}, 4),
                  Entry({0.3, 0, 0}, 4), Entry({0.35, 0, 0}, 4), Entry({0.4, 0, 0}, 4),
                  Entry({0.45, 0, 0}, 4), Entry({0.5, 0, 0}, 4)}),
       "EDT_SiO10"},
  };
  for (const Case& k : cases) EXPECT_EQ(DensityTableName(k.layer, atoms), k.name);

  // A given name loses the one trailing character the input reader leaves.
  Layer named = Diamond(1);
  std::strcpy(named.EDTFile, "MySilicon ");
  EXPECT_EQ(DensityTableName(named, atoms), "MySilicon");
}

// The status and the start of the message of the error that stopped a build.
void ExpectError(const Built& b, int status, const std::string& start) {
  ASSERT_TRUE(b.error) << start;
  EXPECT_EQ(b.error->Status, status) << start;
  EXPECT_EQ(b.error->Message.rfind(start, 0), 0u) << b.error->Message;
  EXPECT_EQ(b.error->Message.back(), '\n');
}

TEST(BuildTarget, RejectsWhatTheTablesHaveNoRoomFor) {
  List<Atom> atoms = AtomsOf({kSiAtom, kGa, kAs});
  {
    List<Layer> layers;
    for (int n = 0; n < 6; ++n) layers.Add(Diamond(1));
    const Built b = Build(atoms, layers);
    ExpectError(b, 601, "# Error: Target::BuildTarget, Too many layers: 6 (at most 5)\n");
    EXPECT_EQ(b.crystals.Count(), 0);  // found before any crystal is built
  }
  struct Case {
    XTalEntry entry;
    const char* message;
  } cases[] = {
      {Entry({0, 0, 0}, 4), "Layer 2: atom entry 2 names species 4/4"},
      {Entry({0, 0, 0}, 0, kFaceCentered, 0), "Layer 2: atom entry 2 names species 0/0"},
      {Entry({0, 0, 0}, 1, kFaceCentered, 4, 0.5), "Layer 2: atom entry 2 names species 1/4"},
      {Entry({0, 0, 0}, 12), "Layer 2: atom entry 2 names species 12/12"},
  };
  for (const Case& k : cases) {
    List<Layer> layers;
    layers.Add(Diamond(1));
    layers.Add(MakeLayer({Entry({0.5, 0.5, 0.5}, 2), k.entry}));
    ExpectError(Build(atoms, layers), 401,
                std::string("# Error: Target::BuildTarget, ") + k.message);
  }
  // Ten species in the atom list: species 10 has no slot in the table name or radial tables.
  atoms = AtomsOf({kSiAtom, kGa, kAs, kO, kO, kO, kO, kO, kO, kO});
  {
    List<Layer> layers;
    layers.Add(MakeLayer({Entry({0, 0, 0}, 10)}));
    ExpectError(Build(atoms, layers), 401,
                "# Error: Target::BuildTarget, Layer 1: atom entry 1 names species 10/10; species "
                "must be atoms 1 to 9 of the atom list\n");
  }
  {
    List<Layer> layers;
    Layer flat = Diamond(1);
    flat.Angles = Vector3D(60, 60, 150);  // axes that span no volume
    layers.Add(flat);
    ExpectError(Build(atoms, layers), 401,
                "# Error: Target::BuildTarget, Layer 1: lattice parameters and angles do not make "
                "a cell\n");
  }
  {
    // More basis atoms than a crystal holds: found when that layer's crystal is built.
    List<Layer> layers;
    layers.Add(Diamond(1));
    Layer crowded = Diamond(1);
    crowded.XTal.Clear();
    for (int n = 0; n <= kMaxBasisAtoms; ++n) crowded.XTal.Add(Entry({0.01 * n, 0, 0}, 1));
    layers.Add(crowded);
    const Built b = Build(atoms, layers);
    ExpectError(b, 401,
                "# Error: Crystal::MakeIt1, Maximum number of lattice sites reached 30 30\n");
    EXPECT_EQ(b.crystals.Count(), 1);
  }
}

TEST(BuildTarget, VerboseReportAndXMolFiles) {
  TempDir dir(TempDir::kWorkHere);
  const List<Atom> atoms = AtomsOf({kGa, kAs});
  List<Layer> layers;
  Layer first = Zincblende(1, 2, kGaAs);
  first.XMax = 1000;
  layers.Add(first);
  Layer second = Diamond(2, kSi);
  second.Amorphous = kPolycrystalline;
  second.XMin = 1000;
  second.XMax = 2000;
  std::strcpy(second.EDTFile, "Poly ");
  layers.Add(second);

  Said said;
  testing::internal::CaptureStdout();
  Built b = Build(atoms, layers, false, true, &said);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the report goes to the stream given
  const std::string out = said.Out();

  std::ostringstream want;
  const double cells[] = {kGaAs, kSi};
  int n = 0;
  for (const Layer& l : layers) {
    const double a = cells[n++];
    const double volume = a * a * a;
    want << l;  // the layer's own text form
    want << "    Cell volume        = " << volume << " A^3\n";
    want << "    Mean atomic radius = " << std::cbrt(3 * volume / (4 * kPi * 8)) << " A\n";
    want << "    Theorical density  = " << 8 / volume * 1e24 << " at/cm^3\n\n";
  }
  want << "    Front surface at 0 A\n    Back surface at 2000 A\n\n";
  EXPECT_EQ(out, want.str());
  EXPECT_NE(out.find("==> POLYCRISTALLINE layer ( 1000 to 2000 ) A"), std::string::npos);
  EXPECT_NE(out.find("    Atom 2 : FACE CENTERED"), std::string::npos);

  for (const char* file : {"Layer_01.xyz", "Layer_02.xyz"}) {
    std::istringstream xmol(dir.Read(file));
    std::string count, empty, line;
    std::getline(xmol, count);
    std::getline(xmol, empty);
    EXPECT_EQ(count, "1728") << file;
    EXPECT_EQ(empty, "");
    int lines = 0;
    while (std::getline(xmol, line)) ++lines;
    EXPECT_EQ(lines, 1728);
  }
  EXPECT_EQ(dir.Read("Layer_01.xyz").substr(6, 2), "Ga");

  // Without verbose: no output and no files.
  TempDir quiet(TempDir::kWorkHere);
  Build(atoms, layers, false, false, &said);
  EXPECT_EQ(said.Out(), "");
  EXPECT_FALSE(quiet.Exists("Layer_01.xyz"));
}

TEST(BuildTarget, ADensityTableThatCannotBeReadOrMadeStopsTheBuildWithItsError) {
  TempDir dir(TempDir::kEdtDir);
  const List<Atom> atoms = AtomsOf({kSiAtom});
  List<Layer> layers;
  layers.Add(MakeLayer({Entry({0, 0, 0}, 1, kPrimitive)}));
  const struct {
    const char* textTable;  // contents of "EDT_Si", or null for none
    int status;
    std::string message;
  } cases[] = {
      // No table and no radial density to make it from.
      {nullptr, 300,
       "\n# Error: EDT1D::ReadTable, File (1D) not found: " + dir.Path() + "N14.den\n"},
      // A text table whose header gives no grid.
      {"a\nb\n1 1 1 2 1 2\n", 300,
       "# Error: EDT::ReadTable3D, unusable header in " + dir.Path() + "EDT_Si\n"},
  };
  for (const auto& c : cases) {
    if (c.textTable != nullptr) dir.Write("EDT_Si", c.textTable);
    const Built b = Build(atoms, layers, true);
    ExpectError(b, c.status, c.message);
    EXPECT_EQ(b.crystals.Count(), 0);
    EXPECT_FALSE(dir.Exists("EDT_Si.lit"));
  }
  // A table to make where it cannot be saved: said before anything is built.
  ScopedEdtDir nowhere("/nonexistent-vyrant-tables/");
  Said said;
  const Built b = Build(atoms, layers, true, false, &said);
  ExpectError(b, 301,
              "# Error: The electron density table /nonexistent-vyrant-tables/EDT_Si.lit cannot "
              "be made: EDTDIR (/nonexistent-vyrant-tables/) cannot be written: No such file or "
              "directory\n");
  EXPECT_EQ(said.Err(), "");  // no radial density read, no table computed
}

// What the master checks before its slaves start: the free-atom densities of a layer whose 3D
// table is to be made, in EDTDIR; none needed when the table is there.
TEST(CheckDensitySources, TheFilesOfTheTablesToMake) {
  TempDir dir(TempDir::kEdtDir);
  const List<Atom> atoms = AtomsOf({kSiAtom, kO});
  List<Layer> layers;
  layers.Add(MakeLayer({Entry({0, 0, 0}, 1, kPrimitive), Entry({0.5, 0.5, 0.5}, 2, kPrimitive)}));
  const MaybeError missing = CheckDensitySources(atoms, layers);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->Status, 300);
  EXPECT_EQ(missing->Message,
            "# Error: The electron density file N14.den of Si is not in EDTDIR (" + dir.Path() +
                "), and the density table EDT_SiO of the target is made from it: set EDTDIR to "
                "the directory holding N01.den ... N92.den (data/density/ of the source tree), "
                "with a final \"/\"\n");
  for (const char* file : {"N14.den", "N08.den"}) {
    std::ifstream in(ShippedDensityDir() + file, std::ios::binary);
    std::ostringstream copy;
    copy << in.rdbuf();
    dir.Write(file, copy.str());
  }
  EXPECT_FALSE(CheckDensitySources(atoms, layers));
  // With the table there (a text table here), the free-atom densities are not needed.
  dir.Write("EDT_SiO", "a\nb\n1 2 1 2 1 2\n1 2 3 4 5 6 7 8\n");
  std::remove((dir / "N14.den").c_str());
  EXPECT_FALSE(CheckDensitySources(atoms, layers));
}

TEST(BuildTarget, DensityTablesAreReadOrMadeAndSaved) {
  TempDir dir(TempDir::kEdtDir);
  {
    std::ifstream in(ShippedDensityDir() + "N14.den", std::ios::binary);
    std::ostringstream copy;
    copy << in.rdbuf();
    dir.Write("N14.den", copy.str());
  }
  const List<Atom> atoms = AtomsOf({kSiAtom});
  // A simple cubic Si cell keeps the superposition cheap (7 sites in the neighbourhood).
  List<Layer> layers;
  layers.Add(MakeLayer({Entry({0, 0, 0}, 1, kPrimitive)}));

  // First run: no table yet, so it is made from the radial density and saved.
  Said said;
  Built first = Build(atoms, layers, true, false, &said);
  std::string err = said.Err();
  EXPECT_EQ(said.Out(), "# Binary 3D density table written (" + dir.Path() + "EDT_Si.lit)\n");
  EXPECT_EQ(err.find("# Error"), std::string::npos) << err;  // a first run is no error
  EXPECT_NE(err.find("# Reading (N14.den) (" + dir.Path() + "N14.den) ND = "), std::string::npos);
  EXPECT_NE(err.find("# Creating Isolate Atom Density Superposition in EDT_Si\n"),
            std::string::npos);
  EXPECT_NE(err.find("     112\b\b\b\b\b\b\b\b     111\b\b\b\b\b\b\b\b"), std::string::npos);
  EXPECT_NE(err.find("       1\b\b\b\b\b\b\b\b# "), std::string::npos);
  EXPECT_NE(err.find(" seconds\n"), std::string::npos);
  ASSERT_TRUE(dir.Exists("EDT_Si.lit"));
  const std::vector<double> made = first.crystals.At(1).Density3D->Grid;
  ASSERT_EQ(made.size(), 112u * 112u * 112u);

  // Second run: the saved table is read back as it was made.
  Built second = Build(atoms, layers, true, false, &said);
  err = said.Err();
  const std::string out = said.Out();
  EXPECT_EQ(err.find("Creating"), std::string::npos);
  EXPECT_NE(out.find("# 3D binary density table read"), std::string::npos);
  EXPECT_EQ(second.crystals.At(1).Density3D->Grid, made);

  // EDTCreate makes the table even where none is wanted (here: under a given name, and with an
  // EDTDIR without its trailing "/", which is used as a plain prefix).
  std::strcpy(layers.At(1).EDTFile, "Mine ");
  layers.At(1).EDTCreate = 1;
  ScopedEdtDir glued(dir.Path() + "pre_");
  dir.Write("pre_N14.den", dir.Read("N14.den"));
  Built third = Build(atoms, layers, false, false, &said);
  err = said.Err();
  EXPECT_NE(err.find("# Creating IADS in Mine\n"), std::string::npos);
  EXPECT_TRUE(dir.Exists("pre_Mine.lit"));
  EXPECT_EQ(third.crystals.At(1).Density3D->Grid, made);

  // Neither wanted nor asked for: no table at all.
  layers.At(1).EDTCreate = 0;
  said.Out();
  Built none = Build(atoms, layers, false, false, &said);
  EXPECT_EQ(said.Out() + said.Err(), "");
  EXPECT_TRUE(none.crystals.At(1).Density3D->Grid.empty());
}
