// The user documentation of the input file (docs/input.md) against the reader: every keyword of
// the reader's table has one entry, in table order; no entry names a keyword the reader does not
// know; each entry states the kind, scope and default the reader actually gives the keyword; and
// the complete example at the end of the page is read to its end and passes the input checks.
//
// A keyword entry is a level-3 heading made of one code span ("### `ENERGY`") followed by a line
// "**Value:** real · **Unit:** eV · **Default:** `200` · **Scope:** simulation".

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/scratch.h"
#include "input/target_description.h"
#include "run/simulation.h"
#include "target/species.h"

namespace {

const char kDocument[] = VYRANT_SOURCE_DIR "/docs/input.md";

std::string ReadDocument() {
  std::ifstream in(kDocument);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using testfs::Lines;

struct DocEntry {
  std::string Keyword;
  int Line = 0;                                // 1-based line of the heading
  std::map<std::string, std::string> Fields;  // "Value", "Unit", "Default", "Scope"
};

// The keyword headings of the page with the fields of the line that follows each one.
std::vector<DocEntry> KeywordEntries(const std::string& document) {
  const std::vector<std::string> lines = Lines(document);
  std::vector<DocEntry> entries;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const std::string prefix = "### `";
    if (l.compare(0, prefix.size(), prefix) != 0 || l.size() < prefix.size() + 2 ||
        l.back() != '`') {
      continue;
    }
    const std::string keyword = l.substr(prefix.size(), l.size() - prefix.size() - 1);
    if (keyword.find('`') != std::string::npos) continue;  // not a single code span
    DocEntry e;
    e.Keyword = keyword;
    e.Line = static_cast<int>(i) + 1;
    std::size_t j = i + 1;
    while (j < lines.size() && lines[j].empty()) ++j;
    if (j < lines.size()) {
      // Fields "**Name:** text" separated by " · ".
      const std::string separator = " \xC2\xB7 ";
      std::string rest = lines[j];
      for (;;) {
        const std::size_t end = rest.find(separator);
        const std::string field = rest.substr(0, end);
        const std::size_t open = field.find("**");
        const std::size_t close = field.find(":**");
        if (open == 0 && close != std::string::npos) {
          std::string value = field.substr(close + 3);
          while (!value.empty() && value.front() == ' ') value.erase(value.begin());
          e.Fields[field.substr(2, close - 2)] = value;
        }
        if (end == std::string::npos) break;
        rest = rest.substr(end + separator.size());
      }
    }
    entries.push_back(e);
  }
  return entries;
}

// The word the page uses for each kind of value.
std::string KindWord(ValueKind kind) {
  switch (kind) {
    case ValueKind::Integer: return "integer";
    case ValueKind::Real: return "real";
    case ValueKind::Vector: return "vector";
    case ValueKind::Counter: return "counter";
    case ValueKind::Atom: return "atom";
    case ValueKind::ShortSite: return "site";
    case ValueKind::NextLayer: return "none";
    case ValueKind::BracketText: return "text";
    case ValueKind::PotentialPair: return "potential pair";
    case ValueKind::NextSimulation: return "none";
    case ValueKind::LayerList: return "list";
    case ValueKind::FullSite: return "mixed site";
    case ValueKind::ProjectileList: return "list";
    case ValueKind::Boolean: return "boolean";
    case ValueKind::DoseList: return "list";
  }
  return "?";
}

bool Inside(const void* p, const void* object, std::size_t size) {
  const char* c = static_cast<const char*>(p);
  const char* base = static_cast<const char*>(object);
  return c >= base && c < base + size;
}

// First code span of a field, or false when it has none.
bool FirstCodeSpan(const std::string& field, std::string* span) {
  const std::size_t open = field.find('`');
  if (open == std::string::npos) return false;
  const std::size_t close = field.find('`', open + 1);
  if (close == std::string::npos) return false;
  *span = field.substr(open + 1, close - open - 1);
  return true;
}

// Numbers of a span such as "5.431 5.431 5.431"; false when a word is not a whole number.
bool Numbers(const std::string& span, std::vector<double>* numbers) {
  std::istringstream in(span);
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    const double x = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0') return false;
    numbers->push_back(x);
  }
  return true;
}

std::string TrimmedRight(const char* text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The keyword table with every destination at its default value.
class KeywordDocs : public ::testing::Test {
 protected:
  void SetUp() override {
    SetParameterDefaults(params);
    record = SimulationRecord{};
    BuildKeywordTable(input, params, record, simulations);
    document = ReadDocument();
    ASSERT_FALSE(document.empty()) << kDocument << " is missing or empty";
    entries = KeywordEntries(document);
  }

  std::vector<std::string> TableKeywords() const {
    std::vector<std::string> keywords;
    for (const KeywordEntry& e : input.Keywords) keywords.push_back(e.Keyword);
    return keywords;
  }

  // Scope of a keyword from where the reader writes its value.
  std::string Scope(const KeywordEntry& e) const {
    if (Inside(e.Destination, &record, sizeof record)) return "simulation";
    if (Inside(e.Destination, &input.CurrentLayer, sizeof input.CurrentLayer)) return "layer";
    return "run";
  }

  // Checks the documented default of one keyword against its destination; kinds whose default
  // is not a single value (lists, atoms, sites, pairs, the closing keywords) are not checked.
  void CheckDefault(const KeywordEntry& e, const std::string& field) const {
    std::string span;
    const bool hasSpan = FirstCodeSpan(field, &span);
    std::vector<double> numbers;
    switch (e.Kind) {
      case ValueKind::Integer:
      case ValueKind::Counter:
        ASSERT_TRUE(hasSpan && Numbers(span, &numbers) && numbers.size() == 1u) << field;
        EXPECT_EQ(numbers[0], *static_cast<const int*>(e.Destination));
        break;
      case ValueKind::Real:
        ASSERT_TRUE(hasSpan && Numbers(span, &numbers) && numbers.size() == 1u) << field;
        EXPECT_EQ(numbers[0], *static_cast<const double*>(e.Destination));
        break;
      case ValueKind::Vector: {
        ASSERT_TRUE(hasSpan && Numbers(span, &numbers) && numbers.size() == 3u) << field;
        const Vector3D& v = *static_cast<const Vector3D*>(e.Destination);
        EXPECT_EQ(Vector3D(numbers[0], numbers[1], numbers[2]), v);
        break;
      }
      case ValueKind::Boolean:
        ASSERT_TRUE(hasSpan) << field;
        EXPECT_EQ(span, *static_cast<const int*>(e.Destination) != 0 ? "On" : "Off");
        break;
      case ValueKind::BracketText: {
        const std::string stored = TrimmedRight(static_cast<const char*>(e.Destination));
        if (hasSpan) {
          EXPECT_EQ(span, stored);
        } else {
          EXPECT_EQ(stored, "") << "the page gives no default text";
        }
        break;
      }
      default:
        break;
    }
  }

  Parameters params;
  SimulationRecord record;
  Input input;
  List<SimulationRecord> simulations;
  std::string document;
  std::vector<DocEntry> entries;
};

TEST_F(KeywordDocs, EveryKeywordOfTheReaderHasOneEntryInTableOrder) {
  std::map<std::string, int> headings;
  for (const DocEntry& d : entries) ++headings[d.Keyword];
  for (const std::string& keyword : TableKeywords()) {
    EXPECT_EQ(headings[keyword], 1) << "keyword " << keyword << " in " << kDocument;
  }

  // The entries follow the reader's table, which is also the order of Parameters.out.
  std::vector<std::string> documented;
  const std::vector<std::string> table = TableKeywords();
  const std::set<std::string> known(table.begin(), table.end());
  for (const DocEntry& d : entries) {
    if (known.count(d.Keyword) != 0) documented.push_back(d.Keyword);
  }
  EXPECT_EQ(documented, table);
}

TEST_F(KeywordDocs, NoKeywordHeadingNamesAKeywordTheReaderDoesNotKnow) {
  const std::vector<std::string> table = TableKeywords();
  const std::set<std::string> known(table.begin(), table.end());
  ASSERT_FALSE(entries.empty());
  for (const DocEntry& d : entries) {
    EXPECT_EQ(known.count(d.Keyword), 1u)
        << "line " << d.Line << " of " << kDocument << ": `" << d.Keyword
        << "` is not a keyword of the reader";
  }
}

TEST_F(KeywordDocs, EntriesGiveTheKindScopeAndDefaultOfTheReader) {
  std::map<std::string, const DocEntry*> byKeyword;
  for (const DocEntry& d : entries) byKeyword[d.Keyword] = &d;
  for (const KeywordEntry& e : input.Keywords) {
    const auto found = byKeyword.find(e.Keyword);
    if (found == byKeyword.end()) continue;  // reported by the first test
    const DocEntry& d = *found->second;
    SCOPED_TRACE(std::string("keyword ") + e.Keyword + ", line " + std::to_string(d.Line));
    for (const char* name : {"Value", "Unit", "Default", "Scope"}) {
      EXPECT_EQ(d.Fields.count(name), 1u) << "no **" << name << ":** field";
    }
    if (d.Fields.size() < 4) continue;

    // Kind: the word, optionally followed by an explanation in parentheses.
    const std::string value = d.Fields.at("Value");
    EXPECT_EQ(value.substr(0, value.find(" (")), KindWord(e.Kind));
    EXPECT_EQ(d.Fields.at("Scope"), Scope(e));
    CheckDefault(e, d.Fields.at("Default"));
  }
}

// The example block of the section "Complete example".
std::string ExampleInput(const std::string& document) {
  const std::size_t section = document.find("\n## Complete example");
  if (section == std::string::npos) return "";
  const std::size_t open = document.find("```text\n", section);
  if (open == std::string::npos) return "";
  const std::size_t begin = open + std::strlen("```text\n");
  const std::size_t close = document.find("\n```", begin);
  if (close == std::string::npos) return "";
  return document.substr(begin, close - begin + 1);
}

// Runs the program's input stage on `path` (fatal input errors end the process with their
// status) and exits with 0 when Parameters.out was written.
void ReadInputAndExit(const std::string& path) {
  Simulation sim;
  sim.SetDefaults();
  std::string program = "vyrant", argument = path;
  char* argv[] = {program.data(), argument.data(), nullptr};
  sim.ReadInput(2, argv);
  std::exit(std::ifstream(OutputDirectoryName(path.c_str()) + "/Parameters.out") ? 0 : 1);
}

TEST_F(KeywordDocs, TheCompleteExampleIsReadToItsEndAndPassesTheInputChecks) {
  const std::string example = ExampleInput(document);
  ASSERT_FALSE(example.empty()) << "no ```text block after \"## Complete example\"";

  // Every keyword word of the example is recognised: the reading did not stop early (a keyword
  // in a comment, an unreadable value). The example uses no keyword as a value.
  const std::vector<std::string> table = TableKeywords();
  const std::set<std::string> known(table.begin(), table.end());
  std::istringstream words(example);
  std::string word;
  int keywordWords = 0, layers = 1, records = 1;
  while (words >> word) {
    keywordWords += static_cast<int>(known.count(word));
    layers += word == "NextLayer";
    records += word == "NextSimulation";
  }
  ASSERT_GT(keywordWords, 0);

  scratch::Directory dir;
  scratch::WriteFile("example.in", example);
  params.Atoms.Clear();
  params.Layers.Clear();
  simulations.Clear();
  input.FileName = "example.in";
  std::ostringstream warnings;
  const Result<int> read = input.ReadParameters(0, warnings);
  ASSERT_TRUE(read.Ok()) << read.Failure().Message;
  EXPECT_EQ(read.Value(), keywordWords);
  EXPECT_EQ(params.Layers.Count(), layers);
  EXPECT_EQ(simulations.Count(), records);

  // The whole input stage (atoms, FLAT, projectiles, dose steps, output directory) accepts it.
  EXPECT_EXIT(ReadInputAndExit("example.in"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
