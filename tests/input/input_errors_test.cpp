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
       "# Error: Input::ReadParameters, XTal: \"\\.5\" is not a whole number, in case\\.in\n"},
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
  const scratch::RunResult none = scratch::RunProgram({});
  EXPECT_EQ(none.status, 300 & 255);
  EXPECT_EQ(none.err, "# Error, I do not known the name of input file.\n");
  // The banner comes first.
  EXPECT_EQ(none.out.rfind("\033[H\033[2J\n", 0), 0u) << none.out;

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
