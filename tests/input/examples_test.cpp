// The shipped examples (examples/<name>/<name>.in) read by the real input reader. Their comment
// lines ("#" first) are ordinary words to the reader, so a keyword inside a comment would take
// the next word as its value or end the reading early: every example must read exactly as the
// same file with its comment lines removed, and that file must be read to its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/scratch.h"
#include "input/target_description.h"
#include "run/simulation.h"
#include "target/species.h"

namespace fs = std::filesystem;

namespace {

// Every examples/<name>/ that holds <name>.in, sorted by name.
std::vector<fs::path> ExampleInputs() {
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(fs::path(VYRANT_SOURCE_DIR) / "examples")) {
    if (!entry.is_directory()) continue;
    const fs::path input = entry.path() / (entry.path().filename().string() + ".in");
    if (fs::exists(input)) inputs.push_back(input);
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

bool IsCommentLine(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  return first != std::string::npos && line[first] == '#';
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// The comment lines and the rest of a file, each joined with line ends.
void SplitComments(const std::string& text, std::string* comments, std::string* rest) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    (IsCommentLine(line) ? *comments : *rest) += line + "\n";
  }
}

std::set<std::string> KeywordNames() {
  auto p = std::make_unique<Parameters>();
  SimulationRecord r;
  List<SimulationRecord> simulations;
  Input input;
  BuildKeywordTable(input, *p, r, simulations);
  std::set<std::string> names;
  for (const KeywordEntry& e : input.Keywords) names.insert(e.Keyword);
  return names;
}

// What the reader makes of a file: the number of keywords recognised, and the parameters,
// atoms, layers and simulations it leaves, as text.
struct Reading {
  int Recognised = 0;
  std::string State;
};

Reading ReadWithTheReader(const std::string& path) {
  auto p = std::make_unique<Parameters>();
  SetParameterDefaults(*p);
  SimulationRecord record;
  List<SimulationRecord> simulations;
  Input input;
  BuildKeywordTable(input, *p, record, simulations);
  input.FileName = path;
  Reading reading;
  std::ostringstream warnings;
  const Result<int> read = input.ReadParameters(0, warnings);
  EXPECT_TRUE(read.Ok()) << path << ": " << read.ErrorIfAny().value_or(Error{}).Message;
  reading.Recognised = read.Ok() ? read.Value() : -1;

  // Into the working directory (a scratch directory), never next to the example.
  input.FileName = fs::path(path).filename().string() + ".parameters";
  EXPECT_FALSE(input.WriteParameters());
  std::ostringstream state;
  state << scratch::ReadFile(input.FileName);
  for (const Atom& a : p->Atoms) state << a << "\n";
  for (const Layer& l : p->Layers) state << l << "\n";
  for (const SimulationRecord& r : simulations) {
    WriteSimulationRecord(state, r, p->Atoms);
    state << "\n";
  }
  reading.State = state.str();
  return reading;
}

// The first line where two texts differ, for a short failure message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(ia, la));
    const bool moreB = static_cast<bool>(std::getline(ib, lb));
    if (!moreA && !moreB) return "";
    if (!moreA || !moreB || la != lb) {
      return "line " + std::to_string(line) + ": \"" + la + "\" with comments, \"" + lb +
             "\" without";
    }
  }
}

class ExamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inputs_ = ExampleInputs();
    ASSERT_FALSE(inputs_.empty()) << "no example found in " << VYRANT_SOURCE_DIR << "/examples";
  }
  scratch::Directory dir_;
  std::vector<fs::path> inputs_;
};

// No line of an example starts with a word the reader would warn about as a misspelt keyword.
TEST_F(ExamplesTest, NoWordLooksLikeAMisspeltKeyword) {
  for (const fs::path& path : inputs_) {
    auto p = std::make_unique<Parameters>();
    SetParameterDefaults(*p);
    SimulationRecord record;
    List<SimulationRecord> simulations;
    Input input;
    BuildKeywordTable(input, *p, record, simulations);
    input.FileName = path.string();
    std::ostringstream warnings;
    ASSERT_TRUE(input.ReadParameters(0, warnings).Ok()) << path;
    for (const MisspeltKeyword& m : input.Misspellings) {
      ADD_FAILURE() << MisspeltKeywordWarning(m, path.string());
    }
  }
}

TEST_F(ExamplesTest, CommentsHoldNoKeyword) {
  const std::set<std::string> keywords = KeywordNames();
  for (const fs::path& input : inputs_) {
    std::string comments, rest;
    SplitComments(scratch::ReadFile(input.string()), &comments, &rest);
    EXPECT_FALSE(comments.empty()) << input << " explains nothing";
    for (const std::string& w : Words(comments)) {
      EXPECT_EQ(keywords.count(w), 0u) << input << ": the comment word \"" << w
                                       << "\" is a keyword";
    }
  }
}

// Reading the whole file gives what reading it without comments gives, and the reading goes to
// the end of the file: every keyword word of the input is recognised (a value that is not a
// number would end the reading before the later keywords).
TEST_F(ExamplesTest, ExamplesReadAsTheirKeywordLines) {
  const std::set<std::string> keywords = KeywordNames();
  for (const fs::path& input : inputs_) {
    const std::string name = input.filename().string();
    std::string comments, rest;
    SplitComments(scratch::ReadFile(input.string()), &comments, &rest);
    scratch::WriteFile(name + ".bare", rest);

    const Reading full = ReadWithTheReader(input.string());
    const Reading bare = ReadWithTheReader(name + ".bare");
    int keywordWords = 0;
    for (const std::string& w : Words(rest)) keywordWords += keywords.count(w) > 0 ? 1 : 0;

    EXPECT_GT(bare.Recognised, 0) << name;
    EXPECT_EQ(bare.Recognised, keywordWords) << name << " is not read to its end";
    EXPECT_EQ(full.Recognised, bare.Recognised) << name;
    EXPECT_EQ(FirstDifference(full.State, bare.State), "") << name;
  }
}

// The program's own input step on `path`, in a child process: ends with status 0 when the input
// is accepted and gives at least one simulation (input errors end the process with their status).
void ReadInputAndExit(const std::string& path) {
  static Simulation sim;
  sim.SetDefaults();
  std::string program = "vyrant";
  std::string argument = path;
  char* argv[] = {program.data(), argument.data(), nullptr};
  sim.ReadInput(2, argv);
  std::exit(sim.Simulations.Empty() ? 1 : 0);
}

// The program's own input step (atoms, projectiles, y axis, dose steps, output directory)
// accepts every example.
TEST_F(ExamplesTest, ProgramAcceptsEveryExample) {
  for (const fs::path& input : inputs_) {
    EXPECT_EXIT(ReadInputAndExit(input.string()), ::testing::ExitedWithCode(0), "") << input;
  }
}

// Each example folder carries the host list of a manual run: two slaves on this machine.
TEST_F(ExamplesTest, EachExampleHasItsLoadFile) {
  for (const fs::path& input : inputs_) {
    const fs::path load = input.parent_path() / "load";
    ASSERT_TRUE(fs::exists(load)) << load;
    std::istringstream in(scratch::ReadFile(load.string()));
    std::string host;
    int count = 0;
    EXPECT_TRUE(in >> host >> count) << load;
    EXPECT_EQ(host, "localhost") << load;
    EXPECT_EQ(count, 2) << load;
  }
}

}  // namespace
