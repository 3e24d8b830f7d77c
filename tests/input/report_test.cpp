// Parameters.out and the other text forms of the parameter report.

#include <gtest/gtest.h>

#include <cstdio>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/scratch.h"
#include "input/species_defaults.h"
#include "input/target_description.h"
#include "target/species.h"

namespace {

// Right-aligns `text` in `width` columns.
std::string Pad(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// A double as printf writes it with "%#.4g": the stream's showpoint with 4 significant digits.
std::string Num(double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%#.4g", x);
  return buffer;
}

std::string Line(const std::string& keyword, const std::string& value) {
  return Pad(keyword, 25) + " = " + value + "\n";
}

// "( x, y, z )" with 4 significant digits, components in 9 columns, "( " padded to 10.
std::string VectorValue(double x, double y, double z) {
  return Pad("( ", 10) + Pad(Num(x), 9) + ", " + Pad(Num(y), 9) + ", " + Pad(Num(z), 9) + " )";
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch::ResetInputState(params, record);
    BuildKeywordTable(input, params, record, simulations);
  }

  // Text form of the entry named `keyword`.
  std::string Entry(const std::string& keyword) {
    for (const KeywordEntry& e : input.Keywords) {
      if (keyword == e.Keyword) {
        std::ostringstream os;
        os << e;
        return os.str();
      }
    }
    ADD_FAILURE() << "no keyword " << keyword;
    return "";
  }

  scratch::Directory dir;
  Parameters params;
  SimulationRecord record;
  Input input;
  List<SimulationRecord> simulations;
};

TEST_F(ReportTest, DefaultValuesAreWrittenWithFourSignificantDigitsInTenColumns) {
  // Figures quoted by the report's documentation, then the same rule for other kinds.
  EXPECT_EQ(Entry("ENERGY"), Line("ENERGY", Pad("200.0", 10)));
  EXPECT_EQ(Entry("Dose"), Line("Dose", Pad("1.000e+13", 10)));
  EXPECT_EQ(Entry("InteractionRadius"), Line("InteractionRadius", Pad("2.716", 10)));
  EXPECT_EQ(Entry("HSTFile["), Line("HSTFile[", Pad("H", 10) + "isto1D. "));

  EXPECT_EQ(Entry("AmorphizationDensity"), Line("AmorphizationDensity", Pad(Num(4.99e21), 10)));
  EXPECT_EQ(Entry("Temperature"), Line("Temperature", Pad(Num(300.0), 10)));
  EXPECT_EQ(Entry("Seed1"), Line("Seed1", Pad("1234", 10)));
  EXPECT_EQ(Entry("MaxIterationsPerImplant"),
            Line("MaxIterationsPerImplant", Pad("100000", 10)));
  EXPECT_EQ(Entry("Verbose"), Line("Verbose", Pad("Off", 10)));
  EXPECT_EQ(Entry("Therm"), Line("Therm", Pad("On", 10)));
  EXPECT_EQ(Entry("DIR"), Line("DIR", VectorValue(1, 0, 0)));
  std::string slots = Pad("0", 10) + ",";
  for (int i = 1; i < kMaxProjectiles; ++i) slots += "0,";
  EXPECT_EQ(Entry("Projectiles"), Line("Projectiles", slots));
  const std::string zero = Num(0.0);
  EXPECT_EQ(Entry("RS0"),
            Line("RS0", Pad(zero, 10) + "," + zero + "," + zero + "," + zero + "," + zero + ","));
  EXPECT_EQ(Entry("DoseDistribution"),
            Line("DoseDistribution", Pad(zero, 10) + "," + zero + "," + zero + "," + zero + "," +
                                         zero + ","));
  EXPECT_EQ(Entry("GPInit["), Line("GPInit[", ""));
  EXPECT_EQ(Entry("GPPlot["), Line("GPPlot[", Pad("t", 10) + " \"This work\""));
  EXPECT_EQ(Entry("SpecificPotential"), Line("SpecificPotential", ""));
}

TEST_F(ReportTest, EntriesUseGeneralNotationWhateverTheStreamWasSetTo) {
  std::ostringstream os;
  os << std::fixed;
  for (const KeywordEntry& e : input.Keywords) {
    if (std::string(e.Keyword) == "Dose") os << e;
  }
  EXPECT_EQ(os.str(), Line("Dose", Pad("1.000e+13", 10)));
}

TEST_F(ReportTest, SpecificPotentialPairsAreListedByZ1ThenZ2) {
  params.PotentialTypes[20][30] = 1;
  params.PotentialTypes[14][5] = 2;
  params.PotentialTypes[14][99] = 65535;
  EXPECT_EQ(Entry("SpecificPotential"), Line("SpecificPotential", "") +
                                            Pad(" Z1 = ", 10) + "14, Z2 = 5, Type = 2\n" +
                                            " Z1 = 14, Z2 = 99, Type = 65535\n" +
                                            " Z1 = 20, Z2 = 30, Type = 1\n");
}

TEST_F(ReportTest, AtomsAndTheLastLayersBasisAreListed) {
  params.Atoms.Add(Atom("Ga", 69.723, 31, 240.0));
  params.Atoms.Add(Atom("As", 74.922, 33, 285.0));
  std::ostringstream atoms;
  atoms << std::showpoint << std::setprecision(4);
  for (const Atom& a : params.Atoms) atoms << a;
  // The field width of the value applies to the "[" that starts the first species.
  EXPECT_EQ(Entry("Atom"), Line("Atom", "") + std::string(9, ' ') + atoms.str() + "\n\n");

  XTalEntry site;
  site.Species1 = site.Species2 = 2;
  site.Position = Vector3D(0.25, 0.25, 0.25);
  input.CurrentLayer.XTal.Add(site);
  std::ostringstream basis;
  basis << std::showpoint << std::setprecision(4) << site;
  EXPECT_EQ(Entry("XTal"), Line("XTal", "") + " " + basis.str() + "\n\n");
}

TEST_F(ReportTest, SimulationRecordTextForm) {
  const std::string z = Num(0.0);
  // Without RS0 every element of the atom list takes its own; with it, the values per layer.
  List<Atom> atoms;
  atoms.Add(Atom("B", 11.009, 5, 0.0));
  atoms.Add(Atom("Xe", 131.3, 54, 0.0));
  auto Form = [&atoms](const SimulationRecord& r) {
    std::ostringstream os;
    os << std::showpoint << std::setprecision(4);
    WriteSimulationRecord(os, r, atoms);
    return os.str();
  };
  std::ostringstream own;
  own << std::showpoint << std::setprecision(4) << "RS0            = per element: B "
      << DefaultRS0(5) << " Xe " << kGenericRS0 << "\n\n";
  const std::string tail =
      "Temperature    = " + Num(300.0) + "\t\tRare Event     = 0\n" + own.str();
  SimulationRecord r;
  EXPECT_EQ(Form(r), "Implanted atom = 1\n"
                     "Energy         = " + Num(200.0) + " eV\n" +
                     "Tha, Phi       = " + z + ", " + z + "\tDivergency     = " + z + "\n" +
                     "Implants       = 10\t\tDose           = " + Num(1e13) + "at/cm^2\n" +
                     "DoseSplitting  Off\n" + tail);

  r.Projectiles[0] = 3;
  r.Projectiles[1] = 2;
  r.Miller = 1;
  r.DIR = Vector3D(1, 1, 0);
  r.NumberOfImplants = -1;  // written as unsigned
  r.DoseSplitting = 1;
  r.Dose = 1e14;
  r.DoseDistribution[0] = 1e14;
  r.DoseDistribution[2] = 2e14;
  std::ostringstream dir;
  dir << std::showpoint << std::setprecision(4) << r.DIR;
  EXPECT_EQ(Form(r), "Implanted atoms 3, 2, 0, 0, 0, 0, 0, 0, 0, 0\n"
                     "Energy         = " + Num(200.0) + " eV\n" +
                     "DIR            = " + dir.str() + "\tDivergency     = " + z + "\n" +
                     "Implants       = 4294967295\t\tDose           = " + Num(1e14) + "at/cm^2\n" +
                     "DoseSplitting  On\nDoseDistribution = " + Num(1e14) + "," + Num(2e14) +
                     ",0.0\n" + tail);
  for (double& rs : r.RS0) rs = 1.7;
  EXPECT_NE(Form(r).find("RS0            = " + Num(1.7) + "," + Num(1.7) + "," + Num(1.7) + "," +
                         Num(1.7) + "," + Num(1.7) + ",0.0\n"),
            std::string::npos);
}

TEST_F(ReportTest, WriteParametersWritesEveryEntryButXTal2InTableOrder) {
  simulations.Add(record);
  params.Layers.Add(input.CurrentLayer);
  input.FileName = "Parameters.out";
  ASSERT_FALSE(input.WriteParameters());
  const std::string text = scratch::ReadFile("Parameters.out");

  std::vector<std::string> expected;
  for (const KeywordEntry& e : input.Keywords) {
    if (e.Kind != ValueKind::FullSite) expected.push_back(Pad(e.Keyword, 25) + " = ");
  }
  std::vector<std::string> found;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() >= 28 && line.compare(25, 3, " = ") == 0) found.push_back(line.substr(0, 28));
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(expected.size(), 78u);
  EXPECT_EQ(text.find("XTal2"), std::string::npos);

  // The file is replaced, not appended to.
  ASSERT_FALSE(input.WriteParameters());
  EXPECT_EQ(scratch::ReadFile("Parameters.out"), text);
}

TEST_F(ReportTest, WriteParametersReturnsTheErrorOfAFileItCannotCreate) {
  input.FileName = "no/such/directory/Parameters.out";
  const MaybeError error = input.WriteParameters();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Status, 301);
  EXPECT_EQ(error->Message,
            "Error: Input::WriteParameters, Can't open no/such/directory/Parameters.out: No "
            "such file or directory\n");
}

TEST(SimulationHeader, VerboseLinesThenTheColouredHeading) {
  const std::string heading =
      "\n\033[34m    Ion      Depth (nm)    Stat weigth      Path (nm)    Cascade time (sec.)\n" +
      std::string(" ") + std::string(77, '-') + "\n\033[0m";
  Parameters p;
  std::ostringstream quiet;
  PrintSimulationHeader(quiet, p);
  EXPECT_EQ(quiet.str(), heading);

  p.Verbose = 1;
  p.Dose = 2e14;
  p.NumberOfImplants = 1000;
  p.ImplantationArea = 400.0;
  p.EffectiveWeight = 0.25;
  std::ostringstream verbose;
  PrintSimulationHeader(verbose, p);
  std::ostringstream numbers;
  numbers << "\tDose             = " << 2e14 << "\n\tN                = 1000\n"
          << "\tImplantationArea = " << 400.0 << "\n\tWEffective       = " << 0.25
          << "\n\tNEffective       = " << 250.0 << "\n";
  EXPECT_EQ(verbose.str(), numbers.str() + heading);
}

}  // namespace
