#include "input/keyword_spelling.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "input/input.h"

namespace {

constexpr std::size_t kShortestFuzzyWord = 4;  // shorter words must match apart from case
constexpr std::size_t kShortKeyword = 6;       // keywords up to this length allow one edit
constexpr int kEditsOfShortKeywords = 1;
constexpr int kEditsOfLongKeywords = 2;

// Usual names of the quantities of some keywords, in lower case.
const std::pair<const char*, const char*> kUsualNames[] = {
    {"tilt", "Tha"},      {"theta", "Tha"},  {"rotation", "Phi"},
    {"twist", "Phi"},     {"azimuth", "Phi"}, {"ions", "NumberOfImplants"}};

std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Optimal string alignment distance: insertions, deletions, substitutions and swaps of
// neighbouring characters, each one edit.
int EditDistance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

}  // namespace

std::string KeywordMeant(const std::string& word, const List<KeywordEntry>& keywords) {
  if (word.empty() || !std::isalpha(static_cast<unsigned char>(word[0]))) return "";
  const std::string lower = Lower(word);
  for (const auto& [name, keyword] : kUsualNames) {
    if (lower == name) return keyword;
  }
  std::string best;
  int bestDistance = kEditsOfLongKeywords + 1;
  for (const KeywordEntry& e : keywords) {
    const std::string keyword = e.Keyword;
    const std::string key = Lower(keyword);
    if (key == lower) return keyword;
    if (word.size() < kShortestFuzzyWord) continue;
    const int allowed = key.size() <= kShortKeyword ? kEditsOfShortKeywords : kEditsOfLongKeywords;
    const int distance = EditDistance(lower, key);
    if (distance <= allowed && distance < bestDistance) {
      best = keyword;
      bestDistance = distance;
    }
  }
  return best;
}

std::string MisspeltKeywordWarning(const MisspeltKeyword& m, const std::string& fileName) {
  return "# Warning: " + fileName + ", line " + std::to_string(m.Line) + ": \"" + m.Word +
         "\" is not a keyword and is skipped: did you mean \"" + m.Keyword + "\"?\n";
}
