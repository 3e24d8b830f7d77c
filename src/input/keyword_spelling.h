#pragma once
// Words of an input file that look like misspelt keywords. The reader skips every word that is
// not a keyword, which is how input files carry comments; a word that starts a line and equals a
// keyword apart from case ("Energy"), is the usual name of a keyword's quantity ("Tilt" for Tha),
// or is one or two edits away from a keyword ("NumberOfImplant") was most likely meant as that
// keyword, and the run would silently go on with its default. The reader lists such words so that
// the program can warn about them (or refuse the input with --strict).

#include <string>

#include "support/list.h"

struct KeywordEntry;

// A skipped word that looks like a misspelt keyword.
struct MisspeltKeyword {
  int Line = 0;         // 1-based line of the input file
  std::string Word;     // as written
  std::string Keyword;  // the keyword it resembles
};

// The keyword of `keywords` that `word` (not itself a keyword) most likely stands for, or "" when
// it resembles none: equal apart from case; a usual name of the quantity (tilt, theta: Tha;
// rotation, twist, azimuth: Phi; ions: NumberOfImplants); or, for a word of at least four
// letters, at most one edit (insertion, deletion, substitution or swap of neighbours, ignoring
// case) from a keyword of up to six characters and two from a longer one. The closest keyword
// wins, the first in table order among equals.
std::string KeywordMeant(const std::string& word, const List<KeywordEntry>& keywords);

// The warning line of a misspelt keyword of `fileName`, ending with a newline:
// "# Warning: <file>, line <n>: "<word>" is not a keyword and is skipped: did you mean
// "<keyword>"?"
std::string MisspeltKeywordWarning(const MisspeltKeyword& m, const std::string& fileName);
