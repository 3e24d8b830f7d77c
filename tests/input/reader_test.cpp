// The keyword reader: table, words, values of every kind, lists and the end of the file.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/scratch.h"
#include "input/species_defaults.h"
#include "input/target_description.h"
#include "target/species.h"

namespace {

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch::ResetInputState(params, record);
    simulations.Clear();
  }

  // Reads `text` as an input file: the number of keywords recognised, or the reader's error.
  Result<int> ReadOrFail(const std::string& text, int noFinish = 0) {
    scratch::WriteFile("input.txt", text);
    Input input;
    BuildKeywordTable(input, params, record, simulations);
    input.FileName = "input.txt";
    return input.ReadParameters(noFinish, warnings);
  }
  // The number of keywords recognised in a text that must read without error.
  int Read(const std::string& text, int noFinish = 0) {
    const Result<int> read = ReadOrFail(text, noFinish);
    EXPECT_TRUE(read.Ok()) << read.ErrorIfAny().value_or(Error{}).Message;
    return read.Ok() ? read.Value() : -1;
  }

  const SimulationRecord& Simulation(int n) { return simulations.At(n); }

  scratch::Directory dir;
  Parameters params;
  SimulationRecord record;
  List<SimulationRecord> simulations;
  std::ostringstream warnings;  // the reader's warnings
};

// The 78 keywords of the design, then ProfileBinWidth, the bin width of the fixed-width profiles.
TEST(KeywordTable, HasTheSeventyNineKeywordsInOrderWithTheirKinds) {
  const std::vector<std::string> order = {
      "Projectiles", "ENERGY", "DIR", "Miller", "Tha", "Phi", "Divergence", "NumberOfImplants",
      "Dose", "Temperature", "RareEvent", "RS0", "NextSimulation", "EnergySpread", "EnergySigma",
      "EnergyPercentage", "POS", "DivType", "InteractionRadius", "ThresholdEnergy", "GhiLimit",
      "SimultaneousDistance", "SD2", "Verbose", "Seed1", "Seed2", "Randomize", "ABC", "FLAT",
      "Cut_Tha", "Cut_Phi", "WinA", "WinB", "Therm", "MaxIterationsPerImplant", "MaxDepth",
      "LevelOfSimulation", "Atom", "SpecificPotential", "Amorphous", "LatticeParameter",
      "Angles", "XTal", "XTal2", "XMin", "XMax", "EDTFile[", "EDTCreate", "NextLayer",
      "REThreshold", "REInterval", "REShow", "REType", "pE", "pX", "PearsonIV", "ShowHisto1D",
      "ShowDamage", "FullDoseOutput", "HSTFile[", "GPInit[", "GPPlot[", "GPInitDamage[",
      "GPPlotDamage[", "Stopping[", "Ionization[", "PAUSE", "RecombinationFactor",
      "KinchinPeaseConstant", "AmorphizationDensity", "CutOffEnergy", "DisplacementEnergy",
      "PreviousDamageFile[", "DoseSplitting", "DoseDistribution", "ImplantationArea", "ASCII",
      "DoseRate", "ProfileBinWidth"};
  using K = ValueKind;
  const std::vector<std::pair<K, std::vector<std::string>>> kinds = {
      {K::Integer, {"Miller", "NumberOfImplants", "RareEvent", "EnergySpread", "DivType", "Seed1",
                    "Seed2", "Randomize", "LevelOfSimulation", "Amorphous", "EDTCreate",
                    "REThreshold", "REInterval", "REType", "PAUSE"}},
      {K::Real, {"ENERGY", "Tha", "Phi", "Divergence", "Dose", "Temperature", "EnergySigma",
                 "EnergyPercentage", "InteractionRadius", "ThresholdEnergy", "GhiLimit",
                 "SimultaneousDistance", "SD2", "Cut_Tha", "Cut_Phi", "WinA", "WinB", "MaxDepth",
                 "XMin", "XMax", "pE", "pX", "RecombinationFactor", "KinchinPeaseConstant",
                 "AmorphizationDensity", "CutOffEnergy", "DisplacementEnergy",
                 "ImplantationArea", "DoseRate", "ProfileBinWidth"}},
      {K::Vector, {"DIR", "POS", "ABC", "FLAT", "LatticeParameter", "Angles"}},
      {K::Counter, {"MaxIterationsPerImplant"}},
      {K::Atom, {"Atom"}},
      {K::ShortSite, {"XTal"}},
      {K::FullSite, {"XTal2"}},
      {K::NextLayer, {"NextLayer"}},
      {K::NextSimulation, {"NextSimulation"}},
      {K::BracketText, {"EDTFile[", "HSTFile[", "GPInit[", "GPPlot[", "GPInitDamage[",
                        "GPPlotDamage[", "Stopping[", "Ionization[", "PreviousDamageFile["}},
      {K::PotentialPair, {"SpecificPotential"}},
      {K::LayerList, {"RS0"}},
      {K::ProjectileList, {"Projectiles"}},
      {K::Boolean, {"DoseSplitting", "Verbose", "Therm", "REShow", "PearsonIV", "ShowHisto1D",
                    "ShowDamage", "FullDoseOutput", "ASCII"}},
      {K::DoseList, {"DoseDistribution"}},
  };

  Parameters p;
  SimulationRecord r;
  List<SimulationRecord> simulations;
  Input input;
  BuildKeywordTable(input, p, r, simulations);
  ASSERT_EQ(order.size(), 79u);
  ASSERT_EQ(input.Keywords.Count(), 79);
  int i = 0;
  std::size_t classified = 0;
  for (const KeywordEntry& e : input.Keywords) {
    EXPECT_EQ(std::string(e.Keyword), order[i]) << "position " << i + 1;
    bool found = false;
    for (const auto& [kind, names] : kinds) {
      for (const std::string& n : names) {
        if (n == e.Keyword) {
          EXPECT_EQ(e.Kind, kind) << n;
          found = true;
        }
      }
    }
    EXPECT_TRUE(found) << e.Keyword;
    EXPECT_NE(e.Destination, nullptr) << e.Keyword;
    ++i;
  }
  for (const auto& entry : kinds) classified += entry.second.size();
  EXPECT_EQ(classified, 79u);
}

TEST_F(ReaderTest, KeywordsAreCaseSensitiveAndOtherWordsAreSkipped) {
  const int n = Read("energy 100 Energy 150 this is a comment ENERGY 300 dose 5\n");
  EXPECT_EQ(n, 1);
  ASSERT_EQ(simulations.Count(), 1);
  EXPECT_EQ(Simulation(1).ENERGY, 300.0);
  EXPECT_EQ(Simulation(1).Dose, 1e13);
}

TEST_F(ReaderTest, ACommentHoldingAKeywordTakesTheNextWordAsItsValue) {
  // A comment word followed by a number is read as a value (a word that is not a number is an
  // error, see input_errors_test).
  Read("# rotate the wafer by Tha 7 degrees\n");
  EXPECT_EQ(Simulation(1).Tha, 7.0);
}

TEST_F(ReaderTest, NumbersTakeEveryStreamFormAndIntegersAreTruncatedTowardZero) {
  Read("Dose 1e14 Tha -2.5 Phi 7 Miller -2.7 NumberOfImplants 12.9 Seed1 2147483647.9 "
       "Seed2 -2147483648.9 "
       "MaxIterationsPerImplant 99.99 POS 1 -2 3.5\n");
  EXPECT_EQ(Simulation(1).Dose, 1e14);
  EXPECT_EQ(Simulation(1).Tha, -2.5);
  EXPECT_EQ(Simulation(1).Phi, 7.0);
  EXPECT_EQ(Simulation(1).Miller, -2);
  EXPECT_EQ(Simulation(1).NumberOfImplants, 12);
  EXPECT_EQ(params.Seed1, INT_MAX);  // the ends of the int range (beyond them: an error)
  EXPECT_EQ(params.Seed2, INT_MIN);
  EXPECT_EQ(params.MaxIterationsPerImplant, 99);
  EXPECT_EQ(params.POS, Vector3D(1, -2, 3.5));
}

TEST_F(ReaderTest, BooleansAcceptTheirSixWords) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"On", 1}, {"Yes", 1}, {"1", 1}, {"Off", 0}, {"No", 0}, {"0", 0}};
  for (const auto& [word, value] : cases) {
    params.Verbose = 1 - value;
    params.Therm = 1 - value;
    Read("Verbose " + word + " Therm " + word + "\n");
    EXPECT_EQ(params.Verbose, value) << word;
    EXPECT_EQ(params.Therm, value) << word;
  }
}

TEST_F(ReaderTest, ProjectileListsFillSlotsFromTheFirstAndKeepTheRest) {
  Read("Projectiles 3 2 0 NextSimulation Projectiles 4 0\n");
  ASSERT_EQ(simulations.Count(), 2);
  const int first[kMaxProjectiles] = {3, 2};
  const int second[kMaxProjectiles] = {4, 2};
  for (int i = 0; i < kMaxProjectiles; ++i) {
    EXPECT_EQ(Simulation(1).Projectiles[i], first[i]) << i;
    EXPECT_EQ(Simulation(2).Projectiles[i], second[i]) << i;
  }
  Read("Projectiles 1 2 3 4 5 6 7 8 9 1 0\n");
  for (int i = 0; i < kMaxProjectiles; ++i) EXPECT_EQ(Simulation(3).Projectiles[i], i % 9 + 1);
}

TEST_F(ReaderTest, RS0ListRepeatsItsLastValue) {
  struct Case {
    std::string text;
    double expected[kMaxLayers];
  };
  const std::vector<Case> cases = {
      {"RS0 1.7 0", {1.7, 1.7, 1.7, 1.7, 1.7}},
      {"RS0 1.7 1.9 0", {1.7, 1.9, 1.9, 1.9, 1.9}},
      {"RS0 1 2 3 4 5 0", {1, 2, 3, 4, 5}},
      {"RS0 0", {0, 0, 0, 0, 0}},  // nothing to repeat: unchanged (each element's own)
      {"RS0 1.6 0 RS0 0", {1.6, 1.6, 1.6, 1.6, 1.6}},
  };
  for (const Case& c : cases) {
    SetUp();
    Read(c.text + "\n");
    for (int i = 0; i < kMaxLayers; ++i) EXPECT_EQ(Simulation(1).RS0[i], c.expected[i]) << c.text;
  }
}

TEST_F(ReaderTest, DoseListFillsWithZerosAndWritesOnlyFiveSlots) {
  struct Case {
    std::string text;
    double expected[kDoseSlots];
  };
  const std::vector<Case> cases = {
      {"DoseDistribution 1e14 0", {1e14}},
      {"DoseDistribution 1e14 2e14 3e14 4e14 5e14 0", {1e14, 2e14, 3e14, 4e14, 5e14}},
      {"DoseDistribution 1e14 2e14 0 DoseDistribution 3e14 0", {3e14}},
      {"DoseDistribution 1e14 0 DoseDistribution 0", {}},
  };
  for (const Case& c : cases) {
    SetUp();
    record.DoseDistribution[7] = 9e14;  // slots 6..10 are never written by the reader
    Read(c.text + "\n");
    for (int i = 0; i < kDoseSlots; ++i) {
      const double expected = i == 7 ? 9e14 : c.expected[i];
      EXPECT_EQ(Simulation(1).DoseDistribution[i], expected) << c.text << " slot " << i;
    }
  }
}

TEST_F(ReaderTest, BracketTextsKeepEveryWordWithATrailingSpace) {
  Read("HSTFile[ my histo ] GPInit[ ] Stopping[ Our ]x PreviousDamageFile[ a\tb\nc ]\n"
       "GPPlot[ w l lw 2 ]\n");
  EXPECT_STREQ(params.HSTFile, "my histo ");
  EXPECT_STREQ(params.GPInit, "");
  EXPECT_STREQ(params.Stopping, "Our ");
  EXPECT_STREQ(params.PreviousDamageFile, "a b c ");
  EXPECT_STREQ(params.GPPlot, "w l lw 2 ");
}

TEST_F(ReaderTest, BracketTextsFillTheirFieldExactly) {
  // 26 two-letter words and their spaces make 78 characters: they fit Stopping[ (79 characters
  // besides the NUL).
  std::string words;
  for (int i = 0; i < 26; ++i) words += "ab ";
  Read("Stopping[ " + words + "]\n");
  EXPECT_EQ(std::strlen(params.Stopping), 78u);
  std::string longest(254, 'x');  // 254 characters and the space: the whole 255
  Read("HSTFile[ " + longest + " ]\n");
  EXPECT_EQ(std::string(params.HSTFile), longest + " ");
}

TEST_F(ReaderTest, AtomsSitesAndSpecificPotentials) {
  Read("Atom As 33 74.922 285 Atom B 5 11.0 1400\n"
       "XTal 1 6 0.25 0.25 0.25 21.5\n"
       "XTal2 1 2 0.75 3 0.5 0 0.5 12 18\n"
       "SpecificPotential 14 5 2 SpecificPotential 99 0 65535\n"
       "LatticeParameter 5.65 5.65 5.65 Angles 90 90 120 Amorphous 2 XMin 10 XMax 200 "
       "EDTFile[ EDT_GaAs ] EDTCreate 1\n");
  ASSERT_EQ(params.Atoms.Count(), 2);
  EXPECT_STREQ(params.Atoms.At(1).Name, "As");
  EXPECT_EQ(params.Atoms.At(1).Z, 33);
  EXPECT_EQ(params.Atoms.At(1).W, 74.922);
  EXPECT_EQ(params.Atoms.At(1).TDebye, 285.0);
  EXPECT_STREQ(params.Atoms.At(2).Name, "B");

  ASSERT_EQ(params.Layers.Count(), 1);
  Layer& layer = params.Layers.At(1);
  ASSERT_EQ(layer.XTal.Count(), 2);
  const XTalEntry& pure = layer.XTal.At(1);
  EXPECT_EQ(pure.Species1, 1);
  EXPECT_EQ(pure.Species2, 1);
  EXPECT_EQ(pure.Fraction1, 1.0);
  EXPECT_EQ(pure.LatticeType, 6);
  EXPECT_EQ(pure.Position, Vector3D(0.25, 0.25, 0.25));
  EXPECT_EQ(pure.Ed1, 21.5);
  EXPECT_EQ(pure.Ed2, 21.5);
  const XTalEntry& mixed = layer.XTal.At(2);
  EXPECT_EQ(mixed.Species1, 1);
  EXPECT_EQ(mixed.Species2, 2);
  EXPECT_EQ(mixed.Fraction1, 0.75);
  EXPECT_EQ(mixed.LatticeType, 3);
  EXPECT_EQ(mixed.Position, Vector3D(0.5, 0, 0.5));
  EXPECT_EQ(mixed.Ed1, 12.0);
  EXPECT_EQ(mixed.Ed2, 18.0);
  EXPECT_EQ(layer.LatticeParameter, Vector3D(5.65, 5.65, 5.65));
  EXPECT_EQ(layer.Angles, Vector3D(90, 90, 120));
  EXPECT_EQ(layer.Amorphous, 2);
  EXPECT_EQ(layer.XMin, 10.0);
  EXPECT_EQ(layer.XMax, 200.0);
  EXPECT_STREQ(layer.EDTFile, "EDT_GaAs ");
  EXPECT_EQ(layer.EDTCreate, 1);

  EXPECT_EQ(params.PotentialTypes[14][5], 2);
  EXPECT_EQ(params.PotentialTypes[5][14], 0);
  EXPECT_EQ(params.PotentialTypes[99][0], 65535);
}

TEST_F(ReaderTest, AnAtomWithoutDebyeTemperatureTakesItsElementsDefault) {
  // The word after the mass is no number: the element's table value (silicon), or none (xenon,
  // said on the error stream); the word is read as what it is, the next keyword or a comment.
  testing::internal::CaptureStderr();
  Read("Atom Si 14 28.086 Atom Xe 54 131.3 silicon Atom B 5 11.0 0\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // said on the stream given only
  const std::string said = warnings.str();
  ASSERT_EQ(params.Atoms.Count(), 3);
  EXPECT_EQ(params.Atoms.At(1).TDebye, DefaultDebyeTemperature(14));
  EXPECT_GT(params.Atoms.At(1).TDebye, 0.0);
  EXPECT_EQ(params.Atoms.At(2).TDebye, 0.0);
  EXPECT_EQ(params.Atoms.At(3).TDebye, 0.0);  // given: 0 does not vibrate, without a word
  EXPECT_EQ(said,
            "# Warning: Atom Xe: no Debye temperature given and none known for Z = 54: its atoms "
            "do not vibrate\n");
}

TEST_F(ReaderTest, LayersAndSimulationsCloseOnTheirKeywordAndAtTheEnd) {
  Read("XTal 1 6 0 0 0 15 XMax 100 NextLayer XMin 100 ENERGY 1000 NextSimulation ENERGY 2000\n");
  ASSERT_EQ(params.Layers.Count(), 2);
  EXPECT_EQ(params.Layers.At(1).XMax, 100.0);
  EXPECT_EQ(params.Layers.At(1).XTal.Count(), 1);
  EXPECT_EQ(params.Layers.At(2).XMin, 100.0);
  EXPECT_EQ(params.Layers.At(2).XMax, 1e9);  // the next layer starts from the defaults
  EXPECT_EQ(params.Layers.At(2).XTal.Count(), 0);
  ASSERT_EQ(simulations.Count(), 2);
  EXPECT_EQ(Simulation(1).ENERGY, 1000.0);
  EXPECT_EQ(Simulation(2).ENERGY, 2000.0);

  // Ending with NextLayer / NextSimulation adds a default layer / a duplicate simulation.
  SetUp();
  Read("XMax 50 NextLayer Dose 3e14 NextSimulation");
  ASSERT_EQ(params.Layers.Count(), 2);
  EXPECT_EQ(params.Layers.At(1).XMax, 50.0);
  EXPECT_EQ(params.Layers.At(2).XMax, 1e9);
  EXPECT_EQ(params.Layers.At(2).LatticeParameter, Vector3D(5.431, 5.431, 5.431));
  ASSERT_EQ(simulations.Count(), 2);
  EXPECT_EQ(Simulation(1).Dose, 3e14);
  EXPECT_EQ(Simulation(2).Dose, 3e14);

  // With no-finish nothing is appended at the end.
  SetUp();
  Read("ENERGY 10", 1);
  EXPECT_EQ(params.Layers.Count(), 0);
  EXPECT_EQ(simulations.Count(), 0);
}

// An input error is returned to the caller (the process goes on); reading stops there: the
// keywords before it are read, the ones after it and the closing of the last layer and
// simulation are not.
TEST_F(ReaderTest, TheFirstErrorIsReturnedAndReadingStopsThere) {
  struct Case {
    const char* text;
    int status;
    const char* message;  // after "# Error: Input::ReadParameters, "
  } cases[] = {
      {"Dose abc Tha 7", 603, "Dose: \"abc\" is not a number, in input.txt\n"},
      {"DIR 1 x 0 Tha 7", 603, "DIR: \"x\" is not a number, in input.txt\n"},
      {"Atom Si 14 -28 519 Tha 7", 604, "Atom -28: the mass must be above 0 amu, in input.txt\n"},
      {"XTal2 1 2 1.5 6 0 0 0 15 15 Tha 7", 604,
       "XTal2 1.5: the fraction of the first species must be 0 to 1, in input.txt\n"},
      {"Projectiles 1 1 1 1 1 1 1 1 1 1 1 0 Tha 7", 601,
       "Projectiles token must end with 0.0\nN_ATOMS = 10\n"},
      {"SpecificPotential 14 100 1 Tha 7", 601,
       "SpecificPotential 14 100: atomic numbers must be in 0..99\n"},
      {"HSTFile[ a/b ] Tha 7", 604,
       "HSTFile[ a/b: a file name without \"/\" is expected, in input.txt\n"},
      {"XMin 20 XMax 10 NextLayer Tha 7", 604, "XMin 20 is beyond XMax 10 in layer 1, in input.txt\n"},
      {"Tha 7 XMin 20 XMax 10", 604, "XMin 20 is beyond XMax 10 in layer 1, in input.txt\n"},
      {"Tha 7 GPInit[ a b", 600, "Incomplete string in input.txt\n"},
      {"Tha 7 ENERGY", 603, "ENERGY: a number is missing at the end of input.txt\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    record.ENERGY = 1000.0;
    const Result<int> read = ReadOrFail(std::string("ENERGY 50 ") + c.text);
    ASSERT_FALSE(read.Ok()) << c.text;
    EXPECT_EQ(read.Failure().Status, c.status) << c.text;
    EXPECT_EQ(read.Failure().Message, std::string("# Error: Input::ReadParameters, ") + c.message)
        << c.text;
    EXPECT_EQ(record.ENERGY, 50.0) << c.text;  // read before the error
    const bool thaFirst = std::string(c.text).rfind("Tha", 0) == 0;
    EXPECT_EQ(record.Tha, thaFirst ? 7.0 : 0.0) << c.text;  // read only when before it
    EXPECT_TRUE(params.Atoms.Empty()) << c.text;
    EXPECT_TRUE(params.Layers.Empty()) << c.text;
    EXPECT_TRUE(simulations.Empty()) << c.text;
  }

  SetUp();
  const Result<int> boolean = ReadOrFail("Verbose maybe Tha 7");
  ASSERT_FALSE(boolean.Ok());
  EXPECT_EQ(boolean.Failure().Status, 602);
  EXPECT_EQ(boolean.Failure().Message, "# Boolean error (Verbose) in: input.txt\n");
  EXPECT_EQ(record.Tha, 0.0);

  Input missing;
  missing.FileName = "no such file";
  const Result<int> none = missing.ReadParameters(0, warnings);
  ASSERT_FALSE(none.Ok());
  EXPECT_EQ(none.Failure().Status, 300);
  EXPECT_EQ(none.Failure().Message, "# Error: Input::ReadParameters, Can't open no such file\n");
}

// A list the reader adds to that cannot grow (its pool limited to no node, as when memory runs
// out) is an error like any other: status 302 with the list's message, and reading stops there.
TEST_F(ReaderTest, AListThatCannotGrowStopsReadingWithItsError) {
  struct Case {
    const char* text;
    std::function<void()> limit;
    bool readsToTheEnd;  // the failure is the closing of the last layer or simulation
  } cases[] = {
      {"Atom As 33 74.922 285 Tha 7", [this] { params.Atoms = List<Atom>(0); }, false},
      {"XMax 50 NextLayer Tha 7", [this] { params.Layers = List<Layer>(0); }, false},
      {"NextSimulation Tha 7", [this] { simulations = List<SimulationRecord>(0); }, false},
      {"Tha 7", [this] { params.Layers = List<Layer>(0); }, true},
      {"Tha 7", [this] { simulations = List<SimulationRecord>(0); }, true},
  };
  for (const Case& c : cases) {
    SetUp();
    params.Atoms = List<Atom>();
    params.Layers = List<Layer>();
    simulations = List<SimulationRecord>();
    c.limit();
    const Result<int> read = ReadOrFail(c.text);
    ASSERT_FALSE(read.Ok()) << c.text;
    EXPECT_EQ(read.Failure().Status, 302) << c.text;
    EXPECT_EQ(read.Failure().Message, "# Error: List::Add, Allocate error\n") << c.text;
    EXPECT_EQ(record.Tha, c.readsToTheEnd ? 7.0 : 0.0) << c.text;
  }
}

TEST(SplitDoses, StepsBeyondTheDoseAreAnErrorThatLeavesTheListAsItWas) {
  SimulationRecord r;
  r.DoseSplitting = 1;
  r.Dose = 3e14;
  r.DoseDistribution[0] = 1e14;
  List<SimulationRecord> simulations;
  simulations.Add(r);
  ASSERT_FALSE(SplitDoses(simulations).has_value());
  ASSERT_EQ(simulations.Count(), 2);  // the step given, then the rest
  EXPECT_EQ(simulations.At(1).Dose, 1e14);
  EXPECT_EQ(simulations.At(2).Dose, 2e14);

  r.DoseDistribution[1] = 5e14;  // 1e14 + 5e14 exceeds 3e14
  List<SimulationRecord> tooMuch;
  tooMuch.Add(r);
  const MaybeError error = SplitDoses(tooMuch);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Status, 501);
  EXPECT_EQ(error->Message, "# Error: Dose distribution greater than specified Dose\n");
  ASSERT_EQ(tooMuch.Count(), 1);
  EXPECT_EQ(tooMuch.At(1).DoseDistribution[1], 5e14);
}

TEST_F(ReaderTest, ALaterSimulationStartsFromThePreviousValues) {
  Read("Projectiles 2 0 Dose 2e14 DIR 1 1 0 Miller 1 NextSimulation ENERGY 3000\n");
  ASSERT_EQ(simulations.Count(), 2);
  EXPECT_EQ(Simulation(2).ENERGY, 3000.0);
  EXPECT_EQ(Simulation(1).ENERGY, 200.0);
  EXPECT_EQ(Simulation(2).Dose, 2e14);
  EXPECT_EQ(Simulation(2).DIR, Vector3D(1, 1, 0));
  EXPECT_EQ(Simulation(2).Miller, 1);
  EXPECT_EQ(Simulation(2).Projectiles[0], 2);
}

}  // namespace
