// Input errors as the user sees them: the built program is run on small input files and must end
// with the documented message and status (shown modulo 256 by the system).

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "input/scratch.h"

namespace {

struct ErrorCase {
  std::string name;
  std::string input;  // written to the file "case.in" and passed as the argument
  int status;         // documented status; the shell sees status & 255
  std::string err;    // regular expression for the whole error output
};

int CountOccurrences(const std::string& text, const std::string& word) {
  int n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

std::string Repeat(const std::string& word, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += word;
  return s;
}

TEST(InputErrors, EachErrorEndsTheProgramWithItsMessageAndStatus) {
  std::string elevenAtoms;
  for (int z = 1; z <= 11; ++z) elevenAtoms += "Atom X" + std::to_string(z) + " " + std::to_string(z) + " 10 300\n";
  const std::vector<ErrorCase> cases = {
      {"too many atoms", elevenAtoms, 404, "Maximum number of atoms reached\\. Please recompile\\.\n"},
      {"no y axis", "ABC 1 1 1\n", 500, "# Error: You must define de Y axe with FLAT token\n"},
      {"dose steps exceed the dose", "DoseSplitting On Dose 5e13\n", 501,
       "# Error: Dose distribution greater than specified Dose\n"},
      {"given steps exceed the dose", "DoseSplitting On Dose 1e15 DoseDistribution 6e14 6e14 0\n",
       501, "# Error: Dose distribution greater than specified Dose\n"},
      {"unclosed bracket", "HSTFile[ name", 600,
       "# Error: Input::ReadParameters, Incomplete string in case\\.in\n"},
      {"unclosed bracket before a newline", "GPInit[ set grid\n", 600,
       "# Error: Input::ReadParameters, Incomplete string in case\\.in\n"},
      {"text longer than its field", "HSTFile[ " + std::string(255, 'h') + " ]\n", 600,
       "# Error: Input::ReadParameters, HSTFile\\[ text longer than 255 characters in case\\.in\n"},
      {"model key longer than its field", "Stopping[ " + Repeat("ab ", 27) + "]\n", 600,
       "# Error: Input::ReadParameters, Stopping\\[ text longer than 79 characters in case\\.in\n"},
      {"eleven projectiles", "Projectiles 1 1 1 1 1 1 1 1 1 1 1 0\n", 601,
       "# Error: Input::ReadParameters, Projectiles token must end with 0\\.0\nN_ATOMS = 10\n"},
      {"six RS0 values", "RS0 1 2 3 4 5 6\n", 601,
       "# Error: Input::ReadParameters, RS0 token must end with 0\\.0\nMAXLAYER = 5\n"},
      {"six dose steps", "DoseDistribution 1 2 3 4 5 6 0\n", 601,
       "# Error: Input::ReadParameters, DoseDistribution token must end with 0\\.0\n"
       "MAXLAYER = 5\n"},
      {"potential pair out of the table", "SpecificPotential 14 100 2\n", 601,
       "# Error: Input::ReadParameters, SpecificPotential 14 100: atomic numbers must be in "
       "0\\.\\.99\n"},
      {"negative potential pair", "SpecificPotential -1 5 2\n", 601,
       "# Error: Input::ReadParameters, SpecificPotential -1 5: .*\n"},
      {"projectile not in the atom list", "Projectiles 3 0\n", 601,
       "# Error: ReadInput, Projectiles species 3 is not in the atom list \\(1\\.\\.2\\)\n"},
      {"projectile without a histogram",
       elevenAtoms.substr(0, elevenAtoms.rfind("Atom X11")) + "Projectiles 10 0\n", 601,
       "# Error: ReadInput, Projectiles species 10 is not in the atom list \\(1\\.\\.9\\)\n"},
      {"bad boolean", "Verbose maybe\n", 602, "# Boolean error \\(Verbose\\) in: case\\.in\n"},
      {"missing boolean", "Therm", 602, "# Boolean error \\(Therm\\) in: case\\.in\n"},
      {"stopping key not in the menu", "Stopping[ our ]\n", 502,
       "# The stopping you can select are:\n# \\?\n#  This help\n# Our\n#  Our model\n"
       "# ZBL\n#  BK stopping\n# None\n#  No stopping\n"},
      {"ionization help is not a key", "Ionization[ ? ]\n", 503,
       "# The ionization you can select are:\n# MP\n#  MP  ionization\n# CGJ\n#  CGJ ionization\n"
       "# BK\n#  BK  ionization\n# ZBL\n#  ZBL ionization\n"},
      // Values that cannot be read end the reading with the keyword and the word.
      {"word for a number", "ENERGY abc NumberOfImplants 5\n", 603,
       "# Error: Input::ReadParameters, ENERGY: \"abc\" is not a number, in case\\.in\n"},
      {"not a number", "Dose nan\n", 603,
       "# Error: Input::ReadParameters, Dose: \"nan\" is not a number, in case\\.in\n"},
      {"infinite", "Tha inf\n", 603,
       "# Error: Input::ReadParameters, Tha: \"inf\" is not a number, in case\\.in\n"},
      {"beyond the doubles", "ENERGY 1e400\n", 603,
       "# Error: Input::ReadParameters, ENERGY: \"1e400\" is not a number, in case\\.in\n"},
      {"a comment word after a keyword", "# the Dose of this run is low\n", 603,
       "# Error: Input::ReadParameters, Dose: \"of\" is not a number, in case\\.in\n"},
      {"vector cut short by a keyword", "DIR 1 2 ENERGY 300\n", 603,
       "# Error: Input::ReadParameters, DIR: \"ENERGY\" is not a number, in case\\.in\n"},
      {"list without its 0", "Projectiles 1 ENERGY 300\n", 603,
       "# Error: Input::ReadParameters, Projectiles: \"ENERGY\" is not a number, in case\\.in\n"},
      {"site species with a decimal point", "XTal 2.5 6 0 0 0 15\n", 603,
       "# Error: Input::ReadParameters, XTal: \"2\\.5\" is not a whole number, in case\\.in\n"},
      // A number with a suffix is not its leading digits.
      {"energy in keV", "ENERGY 5k\n", 603,
       "# Error: Input::ReadParameters, ENERGY: \"5k\" is not a number, in case\\.in\n"},
      {"energy with its unit", "ENERGY 10keV\n", 603,
       "# Error: Input::ReadParameters, ENERGY: \"10keV\" is not a number, in case\\.in\n"},
      {"decimal comma", "Tha 7,5\n", 603,
       "# Error: Input::ReadParameters, Tha: \"7,5\" is not a number, in case\\.in\n"},
      {"decimal comma with an exponent", "Dose 1,5e14\n", 603,
       "# Error: Input::ReadParameters, Dose: \"1,5e14\" is not a number, in case\\.in\n"},
      {"count with a word", "NumberOfImplants 20ions\n", 603,
       "# Error: Input::ReadParameters, NumberOfImplants: \"20ions\" is not a number, in "
       "case\\.in\n"},
      {"vector component with a unit", "LatticeParameter 5.431A 5.431 5.431\n", 603,
       "# Error: Input::ReadParameters, LatticeParameter: \"5\\.431A\" is not a number, in "
       "case\\.in\n"},
      {"atomic number with a suffix", "Atom B 5th 11 519\n", 603,
       "# Error: Input::ReadParameters, Atom: \"5th\" is not a number, in case\\.in\n"},
      {"value missing at the end", "Dose 1e14 ENERGY", 603,
       "# Error: Input::ReadParameters, ENERGY: a number is missing at the end of case\\.in\n"},
      {"atom cut short at the end", "Atom B 5\n", 603,
       "# Error: Input::ReadParameters, Atom: a number is missing at the end of case\\.in\n"},
      // Values no simulation can run with.
      {"negative number of ions", "NumberOfImplants -5\n", 604,
       "# Error: Input::ReadParameters, NumberOfImplants -5: must be at least 1, in case\\.in\n"},
      {"no ions", "NumberOfImplants 0\n", 604,
       "# Error: Input::ReadParameters, NumberOfImplants 0: must be at least 1, in case\\.in\n"},
      {"less than one ion", "NumberOfImplants 0.5\n", 604,
       "# Error: Input::ReadParameters, NumberOfImplants 0\\.5: must be at least 1, in case\\.in\n"},
      {"more ions than an int holds", "NumberOfImplants 1e20\n", 604,
       "# Error: Input::ReadParameters, NumberOfImplants 1e20: outside the whole numbers "
       "-2147483648\\.\\.2147483647, in case\\.in\n"},
      {"hugely negative number of ions", "NumberOfImplants -1e20\n", 604,
       "# Error: Input::ReadParameters, NumberOfImplants -1e20: outside .*\n"},
      {"no energy", "ENERGY 0\n", 604,
       "# Error: Input::ReadParameters, ENERGY 0: must be above 0, in case\\.in\n"},
      {"negative energy", "ENERGY -300\n", 604,
       "# Error: Input::ReadParameters, ENERGY -300: must be above 0, in case\\.in\n"},
      {"no interaction radius", "InteractionRadius 0\n", 604,
       "# Error: Input::ReadParameters, InteractionRadius 0: must be above 0, in case\\.in\n"},
      {"negative stop threshold", "ThresholdEnergy -10\n", 604,
       "# Error: Input::ReadParameters, ThresholdEnergy -10: must be above 0, in case\\.in\n"},
      {"negative free flight", "GhiLimit -1\n", 604,
       "# Error: Input::ReadParameters, GhiLimit -1: must be above 0, in case\\.in\n"},
      {"no collision steps", "MaxIterationsPerImplant 0\n", 604,
       "# Error: Input::ReadParameters, MaxIterationsPerImplant 0: must be at least 1, in "
       "case\\.in\n"},
      {"negative depth limit", "MaxDepth -1\n", 604,
       "# Error: Input::ReadParameters, MaxDepth -1: must be above 0, in case\\.in\n"},
      {"no amorphization density", "AmorphizationDensity 0\n", 604,
       "# Error: Input::ReadParameters, AmorphizationDensity 0: must be above 0, in case\\.in\n"},
      {"no displacement energy", "DisplacementEnergy 0\n", 604,
       "# Error: Input::ReadParameters, DisplacementEnergy 0: must be above 0, in case\\.in\n"},
      {"negative Kinchin-Pease constant", "KinchinPeaseConstant -5\n", 604,
       "# Error: Input::ReadParameters, KinchinPeaseConstant -5: must be 0 or more, in "
       "case\\.in\n"},
      {"negative recombination", "RecombinationFactor -0.1\n", 604,
       "# Error: Input::ReadParameters, RecombinationFactor -0\\.1: must be 0 or more, in "
       "case\\.in\n"},
      {"negative cut-off energy", "CutOffEnergy -1\n", 604,
       "# Error: Input::ReadParameters, CutOffEnergy -1: must be 0 or more, in case\\.in\n"},
      {"below absolute zero", "Temperature -300\n", 604,
       "# Error: Input::ReadParameters, Temperature -300: must be 0 or more, in case\\.in\n"},
      {"no implantation area", "ImplantationArea 0\n", 604,
       "# Error: Input::ReadParameters, ImplantationArea 0: must be above 0, in case\\.in\n"},
      {"empty window", "WinA 0\n", 604,
       "# Error: Input::ReadParameters, WinA 0: must be above 0, in case\\.in\n"},
      {"negative window", "WinB -5\n", 604,
       "# Error: Input::ReadParameters, WinB -5: must be above 0, in case\\.in\n"},
      // ... and those the reader cannot judge alone.
      {"negative dose", "Dose -1e14\n", 604,
       "# Error: ReadInput, Dose -1e\\+14 of simulation 1: must be above 0\n"},
      {"no dose in the second simulation", "NextSimulation Dose 0\n", 604,
       "# Error: ReadInput, Dose 0 of simulation 2: must be above 0\n"},
      {"a window no ion counter can cover", "WinA 1e30 WinB 1e30\n", 604,
       "# Error: ReadInput, WinA 1e\\+30, WinB 1e\\+30 of simulation 1: Dose 1e\\+13 over this "
       "window needs more than the 4294967294 ions a simulation can count\n"},
      {"implantation area of a planet", "ImplantationArea 1e300\n", 604,
       "# Error: ReadInput, ImplantationArea 1e\\+300: must be at most 1e\\+16 A\\^2 "
       "\\(1 cm\\^2\\)\n"},
      {"energy beyond the tables", "ENERGY 1e8\n", 604,
       "# Error: ReadInput, ENERGY 1e\\+08 of simulation 1: an atom of the ion \\(B\\) would "
       "start with 1e\\+08 eV, beyond the scattering tables \\(below 8\\.25404e\\+06 eV\\)\n"},
      {"energy spread beyond the tables",
       "ENERGY 8e6 EnergySpread 1 EnergySigma 1e6\n", 604,
       "# Error: ReadInput, ENERGY 8e\\+06 of simulation 1: an atom of the ion \\(B\\) would "
       "start with 8\\.5e\\+06 eV, beyond the scattering tables \\(below 8\\.25404e\\+06 "
       "eV\\) with the energy spread\n"},
      {"interaction radius beyond the tables", "InteractionRadius 5\n", 604,
       "# Error: ReadInput, InteractionRadius 5: must be below 5 A, the largest impact "
       "parameter of the scattering tables\n"},
      {"beam direction of zero length", "Miller 1 DIR 0 0 0\n", 604,
       "# Error: ReadInput, DIR 0 0 0 of simulation 1: a beam direction given with Miller must "
       "not be zero\n"},
      {"a target element beyond the loss tables",
       "Atom B 5 11.009 1400 Atom Nd 60 144.24 150 XTal 2 6 0 0 0 15\n", 604,
       "# Error: ReadInput, Atom Nd 60: atomic numbers of 60 or more are beyond the local "
       "inelastic loss tables, and this species takes part in collisions\n"},
      {"an implanted element beyond the loss tables",
       "Atom Au 79 196.97 165 Atom Si 14 28.086 645\n", 604,
       "# Error: ReadInput, Atom Au 79: atomic numbers .*\n"},
      // Plot texts that would run commands, or read and write other files.
      {"shell from the plot set-up", "ShowHisto1D On GPInit[ system(\"touch F\") ]\n", 604,
       "# Error: ReadInput, GPInit\\[ system\\(\"touch F\"\\) \\]: system\\(\\) runs a shell "
       "command; the plot texts of an input may only set how the plots look\n"},
      {"backquotes in a title", "GPPlot[ t \"`touch F`\" ]\n", 604,
       "# Error: ReadInput, GPPlot\\[ t \"`touch F`\" \\]: a backquote runs a shell command; .*\n"},
      {"a second command after the plot clause", "GPPlot[ t \"B\" ; system(\"touch F\") ]\n", 604,
       "# Error: ReadInput, GPPlot\\[ .* \\]: \";\" starts another command; .*\n"},
      {"a piped output", "GPInit[ set grid ; se o \"|touch F\" ]\n", 604,
       "# Error: ReadInput, GPInit\\[ .* \\]: the output of gnuplot would write or read other "
       "files; .*\n"},
      {"a shell escape", "GPInit[ !touch F ]\n", 604,
       "# Error: ReadInput, GPInit\\[ !touch F \\]: \"!\" runs a shell command; .*\n"},
      {"another file loaded", "GPInit[ load \"x.gp\" ]\n", 604,
       "# Error: ReadInput, GPInit\\[ .* \\]: only set and unset commands are taken, not "
       "\"load\"; .*\n"},
      {"a macro", "GPInit[ set title @t ]\n", 604,
       "# Error: ReadInput, GPInit\\[ .* \\]: \"@\" expands a macro; .*\n"},
      {"a piped data file", "GPPlot[ t \"B\" , \"<touch F\" ]\n", 604,
       "# Error: ReadInput, GPPlot\\[ .* \\]: \",\" starts another plot; .*\n"},
      {"atomic number 0", "Atom B 0 11 519\n", 604,
       "# Error: Input::ReadParameters, Atom 0: the atomic number must be 1 to 92, in case\\.in\n"},
      {"negative atomic number", "Atom B -3 11 519\n", 604,
       "# Error: Input::ReadParameters, Atom -3: the atomic number must be 1 to 92, .*\n"},
      {"atomic number beyond the data", "Atom X 93 250 300\n", 604,
       "# Error: Input::ReadParameters, Atom 93: the atomic number must be 1 to 92, .*\n"},
      {"negative mass", "Atom B 5 -11 519\n", 604,
       "# Error: Input::ReadParameters, Atom -11: the mass must be above 0 amu, in case\\.in\n"},
      {"lattice type 0", "XTal 2 0 0 0 0 15\n", 604,
       "# Error: Input::ReadParameters, XTal 0: the lattice type must be 1 to 6, in case\\.in\n"},
      {"lattice type 7", "XTal2 2 2 1 7 0 0 0 15 15\n", 604,
       "# Error: Input::ReadParameters, XTal2 7: the lattice type must be 1 to 6, in case\\.in\n"},
      {"fraction above 1", "XTal2 1 2 1.5 6 0 0 0 15 15\n", 604,
       "# Error: Input::ReadParameters, XTal2 1\\.5: the fraction of the first species must be 0 "
       "to 1, in case\\.in\n"},
      {"negative fraction", "XTal2 1 2 -0.1 6 0 0 0 15 15\n", 604,
       "# Error: Input::ReadParameters, XTal2 -0\\.1: the fraction .*\n"},
      {"negative potential type", "SpecificPotential 5 14 -1\n", 604,
       "# Error: Input::ReadParameters, SpecificPotential -1: the potential type must be 0 or "
       "more, in case\\.in\n"},
      {"reversed layer", "XMin 100 XMax 50 NextLayer XMin 50\n", 604,
       "# Error: Input::ReadParameters, XMin 100 is beyond XMax 50 in layer 1, in case\\.in\n"},
      {"reversed last layer", "NextLayer XMin 2e9\n", 604,
       "# Error: Input::ReadParameters, XMin 2e\\+09 is beyond XMax 1e\\+09 in layer 2, .*\n"},
      {"density table outside its directory", "EDTFile[ ../../x ]\n", 604,
       "# Error: Input::ReadParameters, EDTFile\\[ \\.\\./\\.\\./x: a file name without \"/\" is "
       "expected, in case\\.in\n"},
      {"profiles outside the output directory", "HSTFile[ /tmp/x ]\n", 604,
       "# Error: Input::ReadParameters, HSTFile\\[ /tmp/x: a file name without .*\n"},
      // A layer without basis atoms is made of a species nobody implants.
      {"the projectile is the only species", "Atom Si 14 28.086 519\n", 401,
       "# Error: ReadInput, Layer 1 has no basis atoms \\(XTal\\) and every species of the atom "
       "list is implanted: no target species for its default lattice\n"},
      {"every species implanted", "Projectiles 1 2 0 NextLayer XTal 2 6 0 0 0 15\n", 401,
       "# Error: ReadInput, Layer 1 has no basis atoms .*\n"},
      // Files that are no input at all.
      {"empty file", "", 605, "# Error: ReadInput, No keyword in case\\.in: not an input file\n"},
      {"only comments", "boron into silicon, 5 keV\n", 605,
       "# Error: ReadInput, No keyword in case\\.in: not an input file\n"},
      {"binary file", std::string("ENERGY 5\0\x7f\x45\x4c\x46", 13), 605,
       "# Error: Input::ReadParameters, case\\.in is not a text file\n"},
  };
  for (const ErrorCase& c : cases) {
    scratch::Directory dir;
    scratch::WriteFile("case.in", c.input);
    const scratch::RunResult r = scratch::RunProgram({"case.in"});
    EXPECT_EQ(r.status, c.status & 255) << c.name << "\n" << r.err;
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << c.name << ": " << r.err;
  }
}

TEST(InputErrors, MissingOrUnreadableInputFile) {
  scratch::Directory dir;
  // Without an input file: the error, then the usage.
  const scratch::RunResult none = scratch::RunProgram({});
  EXPECT_EQ(none.status, 300 & 255);
  EXPECT_EQ(none.err.rfind("# Error, I do not known the name of input file.\n\nUsage: vyrant ", 0),
            0u)
      << none.err;
  EXPECT_EQ(none.out, "");

  const scratch::RunResult missing = scratch::RunProgram({"absent.in"});
  EXPECT_EQ(missing.status, 300 & 255);
  EXPECT_EQ(missing.err, "# Error: Input::ReadParameters, Can't open absent.in\n");
  EXPECT_FALSE(std::filesystem::exists("Dabsent.in"));

  std::filesystem::create_directory("runs.in");
  const scratch::RunResult directory = scratch::RunProgram({"runs.in"});
  EXPECT_EQ(directory.status, 300 & 255);
  EXPECT_EQ(directory.err, "# Error: Input::ReadParameters, Can't open runs.in: it is a directory\n");
  EXPECT_FALSE(std::filesystem::exists("Druns.in"));

  const std::string longPath = std::string(200, 'a') + "/" + std::string(60, 'b');
  const scratch::RunResult tooLong = scratch::RunProgram({longPath});
  EXPECT_EQ(tooLong.status, 600 & 255);
  EXPECT_EQ(tooLong.err, "# Error: ReadInput, Input file name longer than 255 characters\n");
}

// A word that looks like a misspelt keyword is warned about on standard error, and the run goes
// on (here to the check of the density files, which the scratch directory lacks); with --strict
// the run ends at the warnings (status 606), before any PVM daemon or slave starts.
TEST(InputErrors, MisspeltKeywordsAreWarnedAboutAndRefusedWithStrict) {
  scratch::Directory dir;
  scratch::WriteFile("typo.in", "Energy 30000\nTha 7\n");
  const std::string warning =
      "# Warning: typo.in, line 1: \"Energy\" is not a keyword and is skipped: did you mean "
      "\"ENERGY\"?\n";
  const scratch::RunResult lenient = scratch::RunProgram({"typo.in"});
  EXPECT_EQ(lenient.status, 300 & 255);
  EXPECT_EQ(lenient.err.rfind(warning + "# Error: The electron density file N14.den", 0), 0u)
      << lenient.err;

  const scratch::RunResult strict = scratch::RunProgram({"--strict", "typo.in"});
  EXPECT_EQ(strict.status, 606 & 255);
  EXPECT_EQ(strict.err, warning +
                            "# Error: --strict: 1 word(s) of typo.in look like misspelt keywords "
                            "(see above): correct them, or run without --strict to take them as "
                            "comments\n");
}

// A good input passes the reader and the set-up: the master goes on to start its workers, which
// here stops at a host list that asks for no slave (before any PVM daemon starts).
TEST(InputErrors, AGoodInputRunsToTheEndOfSetUp) {
  const std::vector<std::string> inputs = {
      "Dose 1e13", "Stopping[ ? ] Ionization[ MP ]", "Stopping[ None ] Ionization[ CGJ ] Verbose On",
      "Projectiles 1 2 0 Atom B 5 11 1400 Atom Si 14 28.086 645 XTal 2 6 0 0 0 15 "
      "DoseSplitting On Dose 1e15"};
  for (const std::string& text : inputs) {
    scratch::Directory dir;
    scratch::WriteFile("good.in", text + "\n");
    scratch::WriteFile("load", "localhost 0\n");
    const scratch::RunResult r = scratch::RunProgram({"good.in"});
    EXPECT_EQ(r.status, 303 & 255) << text << "\n" << r.err;
    EXPECT_EQ(r.err, "# Error: host list \"load\", line 1: \"0\" slaves on \"localhost\" is no "
                     "slave: give a number of 1 to 99\n")
        << text;
    EXPECT_TRUE(std::filesystem::is_regular_file("Dgood.in/Parameters.out")) << text;
  }
}

// What the run must take as written: a UTF-8 byte-order mark before the first keyword (an
// editor's, not a word of the file), whole numbers written with ".0", plot texts that only set
// how the plots look, damage model constants of zero, 0 K.
TEST(InputErrors, ValuesTheRunTakesAsWritten) {
  struct Case {
    std::string Input;
    std::string Line;  // of Parameters.out
  };
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF" "ENERGY 5000\n", "                   ENERGY =      5000.\n"},
      {"\xEF\xBB\xBF# 5 keV boron\nENERGY 5000\n", "                   ENERGY =      5000.\n"},
      {"Atom B 5.0 11.009 1400.0 Atom Si 14.0 28.086 645\n", "[Si]\tW =     28.09 amu, Z =  14,"},
      {"NumberOfImplants 20.0\n", "         NumberOfImplants =         20\n"},
      {"GPInit[ set xrange [0:200] ; unset key ; set title \"<100> channeling\" ]\n",
       "GPInit[ =          set xrange [0:200] ; unset key ; set title \"<100> channeling\" \n"},
      {"GPPlot[ t \"B 5 keV; 7 deg, 22 deg\" w l lw 2 lc rgb \"red\" dt (10,5) ]\n",
       "GPPlot[ =          t \"B 5 keV; 7 deg, 22 deg\" w l lw 2 lc rgb \"red\" dt (10,5) \n"},
      {"KinchinPeaseConstant 0 CutOffEnergy 0 RecombinationFactor 0\n",
       "     KinchinPeaseConstant =      0.000\n"},
      {"Temperature 0\n", "              Temperature =      0.000\n"},
  };
  for (const Case& c : cases) {
    scratch::Directory dir;
    scratch::WriteFile("good.in", c.Input);
    scratch::WriteFile("load", "localhost 0\n");  // stops the run after the set-up
    const scratch::RunResult r = scratch::RunProgram({"good.in"});
    EXPECT_EQ(r.status, 303 & 255) << c.Input << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("# Error: host list \"load\"", 0), 0u) << c.Input << "\n" << r.err;
    const std::string parameters = scratch::ReadFile("Dgood.in/Parameters.out");
    EXPECT_NE(parameters.find(c.Line), std::string::npos) << c.Input << "\n" << parameters;
  }
}

// A layer without basis atoms is diamond of the first species that is not implanted: silicon
// (species 2) with the default atoms, not the implanted boron.
TEST(InputErrors, TheDefaultLatticeIsMadeOfTheTarget) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Verbose On", "    Atom 2 : FACE CENTERED"},
      {"Verbose On Atom As 33 74.92 285 Atom Ge 32 72.63 374 Atom Si 14 28.086 645 "
       "Projectiles 2 1 0",
       "    Atom 3 : FACE CENTERED"}};
  for (const auto& [text, site] : cases) {
    scratch::Directory dir;
    scratch::WriteFile("good.in", text + "\n");
    scratch::WriteFile("load", "localhost 0\n");
    const scratch::RunResult r = scratch::RunProgram({"good.in"});
    EXPECT_EQ(r.status, 303 & 255) << text << "\n" << r.err;
    EXPECT_EQ(CountOccurrences(r.out, site), 2) << text << "\n" << r.out;
    EXPECT_EQ(CountOccurrences(r.out, "    Atom "), 2) << text;
  }
}

}  // namespace
