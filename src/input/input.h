#pragma once
// The keyword input file: the keyword table, the reader that fills the parameters record (with
// the target's atoms and layers), the current layer and the current simulation record from it,
// and the writer of Parameters.out.
//
// The file is a free-form sequence of whitespace-separated words. A word that equals a keyword
// (exactly, case-sensitively) is followed by its value; every other word is skipped, which is how
// the file carries comments. Skipped words at the start of a line that look like misspelt
// keywords are listed (keyword_spelling.h).

#include <iosfwd>
#include <string>
#include <vector>

#include "input/keyword_spelling.h"
#include "input/parameters.h"
#include "input/target_description.h"
#include "support/error.h"
#include "support/list.h"

// How the value of a keyword is written in the file and where it goes. The numbers are the
// internal codes of the kinds (2 is unused).
enum class ValueKind : int {
  Integer = 0,          // one number, truncated toward zero, stored as int
  Real = 1,             // one number, stored as double
  Vector = 3,           // three numbers x y z
  Counter = 4,          // as Integer
  Atom = 5,             // symbol, Z, mass [amu], Debye temperature [K]; appended to the atom list
  ShortSite = 6,        // species, lattice type, x y z, Ed; basis atom of the current layer
  NextLayer = 7,        // closes the current layer
  BracketText = 8,      // words up to a word beginning with "]"
  PotentialPair = 9,    // Z1 Z2 type: specific potential of a pair
  NextSimulation = 10,  // closes the current simulation record
  LayerList = 11,       // up to 5 RS0 values ended by 0
  FullSite = 12,        // species1 species2 fraction1 type x y z Ed1 Ed2; mixed basis atom
  ProjectileList = 13,  // up to 10 species numbers ended by 0
  Boolean = 14,         // On/Yes/1 or Off/No/0
  DoseList = 15,        // up to 5 dose steps ended by 0
};

// What a keyword's value must be besides readable.
enum class ValueRule : int {
  Any,
  Positive,     // above 0; at least 1 for whole numbers
  NotNegative,  // 0 or above
  FileName,  // a text naming a file inside its directory: no "/"
};

constexpr int kKeywordLength = 25;     // keyword text including its NUL
constexpr int kMaxInputPath = 255;     // longest accepted input file name
constexpr int kSpecificPotentialZ = 100;  // atomic numbers 0..99 in the specific potential table
constexpr int kNotAnInputFile = 605;  // status: a binary file, or a file without any keyword

// One row of the keyword table.
struct KeywordEntry {
  char Keyword[kKeywordLength] = {};
  ValueKind Kind = ValueKind::Integer;
  // Where the value goes: int*, double*, Vector3D*, char* (bracket text, `Capacity` bytes),
  // List<Atom>* (atom), Layer* (sites and next layer), std::uint16_t (*)[100] (potential pair),
  // SimulationRecord* (next simulation), int[10] (projectiles), double[] (RS0 and dose lists).
  void* Destination = nullptr;
  // Only for next layer (List<Layer>*) and next simulation (List<SimulationRecord>*).
  void* Extra = nullptr;
  // Only for next simulation: the species whose default RS0 the listing of a record names.
  const List<Atom>* Atoms = nullptr;
  int Capacity = 0;  // size in bytes of a bracket text destination, NUL included
  ValueRule Rule = ValueRule::Any;
};

// Text form used by Parameters.out: keyword right-aligned in 25 columns, " = ", then the value
// with the decimal point shown, 4 significant digits and a field width of 10 for its first item.
std::ostream& operator<<(std::ostream& os, const KeywordEntry& e);

// Text form of a simulation record, as listed under NextSimulation in Parameters.out; a record
// without RS0 values lists the default of every species of `atoms`.
void WriteSimulationRecord(std::ostream& os, const SimulationRecord& r, const List<Atom>& atoms);

class Input {
 public:
  // The keyword table points into the reader's own layer: a copy would fill the original's.
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  List<KeywordEntry> Keywords;  // in table order (the order of Parameters.out)
  std::string FileName;         // file read by ReadParameters or written by WriteParameters

  // The layer being read: the layer keywords fill it, NextLayer and the end of the file append
  // it to Layers (NextLayer then starts a new one).
  Layer CurrentLayer;

  // Words the last ReadParameters skipped that start a line and look like misspelt keywords
  // (KeywordMeant), in file order.
  std::vector<MisspeltKeyword> Misspellings;

  // Where the reader appends at the end of the file (set by BuildKeywordTable).
  List<Layer>* Layers = nullptr;  // the layers closed so far
  SimulationRecord* Record = nullptr;
  List<SimulationRecord>* Simulations = nullptr;  // the records read so far

  // Appends one row to the keyword table.
  void Add(const char* keyword, ValueKind kind, void* destination, void* extra = nullptr,
           int capacity = 0);

  // Reads the file named by FileName and returns the number of keywords recognised. Unless
  // noFinish is set, the current layer and the current simulation record are appended to their
  // lists at the end. Reading stops at the first input error, which is returned instead: a file
  // that cannot be read (300) or is not text (605), syntax (600, 601, 602), a value that cannot
  // be read or is missing at the end (603), a value the rules of its keyword or kind exclude, or
  // a layer with XMin beyond XMax (604). What was read before the error stays read. Warnings
  // (an atom without a Debye temperature, none known for its element) go to `warnings`.
  Result<int> ReadParameters(int noFinish, std::ostream& warnings);

  // Writes every row of the table except the full-site rows to the file named by FileName.
  // The error (status 301) when the file cannot be created: the program reports it and goes on.
  MaybeError WriteParameters() const;
};

// Builds the 79-keyword table with its destinations in `p` (the atoms, `p.Atoms`, and the layers,
// `p.Layers`, among them), the reader's `input.CurrentLayer`, `record` and `simulations` (each
// record read is appended).
void BuildKeywordTable(Input& input, Parameters& p, SimulationRecord& record,
                       List<SimulationRecord>& simulations);

// Replaces every record of `simulations` with DoseSplitting on by its dose steps (at most ten).
// When the steps given exceed the dose the list is left as it was and the error (501) returned.
MaybeError SplitDoses(List<SimulationRecord>& simulations);

// Simulation header printed before the per-ion listing: with Verbose, the dose, ion count,
// implantation area and effective weights; then the coloured column heading and rule.
void PrintSimulationHeader(std::ostream& os, const Parameters& p);

// "D" followed by the characters of `inputPath` after its last "/".
std::string OutputDirectoryName(const char* inputPath);
