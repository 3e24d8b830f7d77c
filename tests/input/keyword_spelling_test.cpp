// Words of an input that look like misspelt keywords: which keyword a word resembles, and the
// words the reader lists (those that start a line) with their lines, while the others stay
// comments and the run reads as before.

#include "input/keyword_spelling.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/scratch.h"

namespace {

class KeywordSpellingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch::ResetInputState(params, record);
    BuildKeywordTable(input, params, record, simulations);
  }

  scratch::Directory dir;
  Parameters params;
  SimulationRecord record;
  List<SimulationRecord> simulations;
  Input input;
};

TEST_F(KeywordSpellingTest, WordsResemblingAKeyword) {
  const std::pair<const char*, const char*> cases[] = {
      // Apart from case, whatever the length.
      {"Energy", "ENERGY"},
      {"energy", "ENERGY"},
      {"dir", "DIR"},
      {"PHI", "Phi"},
      // Usual names of the quantities.
      {"Tilt", "Tha"},
      {"rotation", "Phi"},
      {"Twist", "Phi"},
      {"ions", "NumberOfImplants"},
      // One edit from a keyword of up to six characters, two from a longer one.
      {"Dosse", "Dose"},
      {"Atoms", "Atom"},
      {"HSTFile", "HSTFile["},
      {"NumberOfImplant", "NumberOfImplants"},
      {"NumberOfImplnats", "NumberOfImplants"},
      {"Temprature", "Temperature"},
      {"Divergance", "Divergence"},
      // Nothing like a keyword, too short to judge, or not a word.
      {"boron", ""},
      {"into", ""},
      {"Si", ""},
      {"Thx", ""},
      {"Dosage", ""},
      {"Tempo", ""},
      {"#", ""},
      {"1e14", ""},
  };
  for (const auto& [word, keyword] : cases) {
    EXPECT_EQ(KeywordMeant(word, input.Keywords), keyword) << word;
  }
}

// "Energy 30000" and "Tilt 7" once ran at the default 0.2 keV and 0 degrees without a word: they
// are listed, with their lines, and read as comments still.
TEST_F(KeywordSpellingTest, TheReaderListsTheWordsThatStartALine) {
  scratch::WriteFile("typo.in",
                     "# boron into silicon, Energy as a comment word\n"
                     "Energy 30000\n"
                     "Tilt 7\n"
                     "the energy here is a comment, mid-line\n"
                     "   NumberOfImplant 500\n"
                     "Dose 1e14\n");
  input.FileName = "typo.in";
  std::ostringstream warnings;
  const Result<int> read = input.ReadParameters(0, warnings);
  ASSERT_TRUE(read.Ok());
  EXPECT_EQ(read.Value(), 1);  // Dose only
  EXPECT_EQ(simulations.At(1).ENERGY, 200.0);
  ASSERT_EQ(input.Misspellings.size(), 3u);
  const struct {
    int Line;
    const char* Word;
    const char* Keyword;
  } expected[] = {{2, "Energy", "ENERGY"}, {3, "Tilt", "Tha"}, {5, "NumberOfImplant", "NumberOfImplants"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(input.Misspellings[i].Line, expected[i].Line);
    EXPECT_EQ(input.Misspellings[i].Word, expected[i].Word);
    EXPECT_EQ(input.Misspellings[i].Keyword, expected[i].Keyword);
  }
  EXPECT_EQ(MisspeltKeywordWarning(input.Misspellings[0], "typo.in"),
            "# Warning: typo.in, line 2: \"Energy\" is not a keyword and is skipped: did you mean "
            "\"ENERGY\"?\n");
  EXPECT_EQ(warnings.str(), "");  // the reader lists them; the program says them
}

}  // namespace
