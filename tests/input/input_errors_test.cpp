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

  const std::string longPath = std::string(200, 'a') + "/" + std::string(60, 'b');
  const scratch::RunResult tooLong = scratch::RunProgram({longPath});
  EXPECT_EQ(tooLong.status, 600 & 255);
  EXPECT_EQ(tooLong.err, "# Error: ReadInput, Input file name longer than 255 characters\n");
}

// A good input passes the reader and the set-up: the master goes on to start its workers, which
// here stops at the missing host list.
TEST(InputErrors, AGoodInputRunsToTheEndOfSetUp) {
  const std::vector<std::string> inputs = {
      "", "Stopping[ ? ] Ionization[ MP ]", "Stopping[ None ] Ionization[ CGJ ] Verbose On",
      "Projectiles 1 2 0 Atom B 5 11 1400 Atom Si 14 28.086 645 DoseSplitting On Dose 1e15"};
  for (const std::string& text : inputs) {
    scratch::Directory dir;
    scratch::WriteFile("good.in", text + "\n");
    const scratch::RunResult r = scratch::RunProgram({"good.in"});
    EXPECT_EQ(r.status, 300 & 255) << text << "\n" << r.err;
    EXPECT_EQ(r.err, "# ERROR, I can not open the file \"load\"\n") << text;
    EXPECT_TRUE(std::filesystem::is_regular_file("Dgood.in/Parameters.out")) << text;
  }
}

}  // namespace
