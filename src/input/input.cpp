#include "input/input.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "input/keyword_spelling.h"
#include "input/species_defaults.h"
#include "input/target_description.h"
#include "support/error.h"
#include "support/file_output.h"

namespace {

constexpr int kListSlots = 5;  // RS0 and dose lists: one value per layer / dose step
constexpr int kMaxAtomicNumber = 92;  // free-atom densities (N01.den .. N92.den) end here

// Statuses of values the run cannot use, found while the file is read.
constexpr int kUnreadableValue = 603;  // not a number, or missing at the end of the file
constexpr int kValueOutOfRange = 604;  // a value the simulation cannot run with

const std::string kReaderError = "# Error: Input::ReadParameters, ";

// The UTF-8 byte-order mark some editors put at the start of a text file.
constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

// True when `word` as a whole is a finite number (as strtod reads it); the number goes to *x.
bool WholeWordNumber(const std::string& word, double* x) {
  if (word.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value)) return false;
  *x = value;
  return true;
}

// True when the number, truncated toward zero, is an int.
bool FitsInt(double x) {
  return x > static_cast<double>(INT_MIN) - 1.0 && x < static_cast<double>(INT_MAX) + 1.0;
}

// Line numbers of positions in a text read from start to end (positions never decrease).
class LineOfWords {
 public:
  explicit LineOfWords(const std::string& text) : text_(text) {}

  // 1-based line of the character at `position`.
  int LineAt(std::size_t position) {
    for (; counted_ < position && counted_ < text_.size(); ++counted_) {
      if (text_[counted_] == '\n') ++line_;
    }
    return line_;
  }
  // Whether only blanks stand between the start of its line and `position`.
  bool StartsLine(std::size_t position) const {
    for (std::size_t k = position; k-- > 0;) {
      if (text_[k] == '\n') return true;
      if (text_[k] != ' ' && text_[k] != '\t' && text_[k] != '\r') return false;
    }
    return true;
  }

 private:
  const std::string& text_;
  std::size_t counted_ = 0;
  int line_ = 1;
};

// Reads the fields of one keyword's value. A field that cannot be read, or one outside its range,
// is an error naming the keyword and the word found there: the reader keeps the first, reads
// nothing more (every later field reads as 0) and the caller stores nothing.
class ValueReader {
 public:
  ValueReader(std::istream& in, const KeywordEntry& e, const std::string& fileName,
              std::ostream& warnings)
      : in_(in), entry_(e), fileName_(fileName), warnings_(warnings) {}

  // Where the reader warns of a value it takes although it may not be what was meant.
  std::ostream& Warnings() { return warnings_; }

  bool Failed() const { return error_.has_value(); }
  const MaybeError& Failure() const { return error_; }
  // Keeps `status` and `message` unless an error came first.
  void Fail(int status, const std::string& message) {
    if (!Failed()) error_ = Error{status, message};
  }

  // A finite number written as one whole word (1e13, -2.5, 7): a word with anything after the
  // number ("5k", "10keV", "7,5", "20ions") is not a number, as its leading digits alone would
  // give a value the user did not mean.
  double Number() {
    if (!Start("a number")) return 0.0;
    std::string word;
    in_ >> word;
    double x = 0.0;
    if (!WholeWordNumber(word, &x)) {
      Unreadable("a number");
      return 0.0;
    }
    return x;
  }
  // A whole number that fits an int, written as one word ("14" or "14.0").
  int WholeNumber() {
    const double x = Number();
    if (Failed()) return 0;
    if (x != std::trunc(x)) {
      Unreadable("a whole number");
      return 0;
    }
    if (!FitsInt(x)) {
      OutOfRange("outside the whole numbers " + std::to_string(INT_MIN) + ".." +
                 std::to_string(INT_MAX));
      return 0;
    }
    return static_cast<int>(x);
  }
  // A number truncated toward zero; it must fit an int.
  int TruncatedNumber() {
    const double x = Number();
    if (!FitsInt(x)) {
      OutOfRange("outside the whole numbers " + std::to_string(INT_MIN) + ".." +
                 std::to_string(INT_MAX));
      return 0;
    }
    return static_cast<int>(x);
  }
  // A number if the next word is one (then read); otherwise false, with the word left in place
  // for the next keyword.
  bool OptionalNumber(double* x) {
    if (Failed()) return false;
    in_ >> std::ws;
    if (in_.eof()) return false;
    const std::streampos at = in_.tellg();
    std::string word;
    in_ >> word;
    if (WholeWordNumber(word, x)) return true;
    in_.clear();
    in_.seekg(at);
    return false;
  }
  std::string Word() {
    if (!Start("a word")) return "";
    std::string word;
    in_ >> word;
    return word;
  }
  // The field just read (its word as written) breaks `requirement`.
  void OutOfRange(const std::string& requirement) {
    if (Failed()) return;
    Fail(kValueOutOfRange, kReaderError + entry_.Keyword + " " + WordAt(start_) + ": " +
                               requirement + ", in " + fileName_ + "\n");
  }
  // A list of this keyword holds more than `limit` values before its closing 0.
  void ListTooLong(const char* limitName, int limit) {
    Fail(601, kReaderError + entry_.Keyword + " token must end with 0.0\n" + limitName + " = " +
                  std::to_string(limit) + "\n");
  }

 private:
  // Skips white space before a field and remembers where it starts; false after an error and at
  // the end of the file, which is an error.
  bool Start(const char* expected) {
    if (Failed()) return false;
    in_ >> std::ws;
    if (in_.eof()) {
      Fail(kUnreadableValue, kReaderError + entry_.Keyword + ": " + expected +
                                 " is missing at the end of " + fileName_ + "\n");
      return false;
    }
    start_ = in_.tellg();
    return true;
  }
  std::string WordAt(std::streampos position) {
    in_.clear();
    in_.seekg(position);
    std::string word;
    in_ >> word;
    return word;
  }
  void Unreadable(const char* expected) {
    Fail(kUnreadableValue, kReaderError + entry_.Keyword + ": \"" + WordAt(start_) +
                               "\" is not " + expected + ", in " + fileName_ + "\n");
  }

  std::istream& in_;
  const KeywordEntry& entry_;
  const std::string& fileName_;
  std::ostream& warnings_;
  std::streampos start_ = 0;
  MaybeError error_;
};

// Words up to one beginning with "]"; each is stored followed by one space.
MaybeError ReadBracketText(std::istream& in, const KeywordEntry& e, const std::string& fileName) {
  const Error incomplete{600, kReaderError + "Incomplete string in " + fileName + "\n"};
  char* text = static_cast<char*>(e.Destination);
  const std::size_t room = static_cast<std::size_t>(e.Capacity) - 1;  // characters besides NUL
  text[0] = '\0';
  std::size_t length = 0;
  std::string word;
  for (;;) {
    if (!(in >> word)) return incomplete;
    if (word[0] == ']') return {};
    if (length + word.size() + 1 > room) {
      return Error{600, kReaderError + e.Keyword + " text longer than " + std::to_string(room) +
                            " characters in " + fileName + "\n"};
    }
    std::memcpy(text + length, word.data(), word.size());
    length += word.size();
    text[length++] = ' ';
    text[length] = '\0';
    if (in.eof()) return incomplete;
  }
}

// Up to five values ended by 0. A list ended early fills the remaining slots with `fill`, or with
// the last value read when `repeatLast` is set; a list that is only "0" changes nothing when
// repeating (there is no value to repeat).
void ReadLayerValues(ValueReader& r, const KeywordEntry& e, bool repeatLast, double fill) {
  double* slots = static_cast<double*>(e.Destination);
  for (int n = 0;; ++n) {
    const double x = r.Number();
    if (r.Failed()) return;
    if (x == 0.0) {
      if (repeatLast) {
        if (n == 0) return;
        fill = slots[n - 1];
      }
      for (int i = n; i < kListSlots; ++i) slots[i] = fill;
      return;
    }
    if (n == kListSlots) return r.ListTooLong("MAXLAYER", kMaxLayers);
    slots[n] = x;
  }
}

void ReadProjectiles(ValueReader& r, const KeywordEntry& e) {
  int* slots = static_cast<int*>(e.Destination);
  for (int n = 0;; ++n) {
    const int species = r.TruncatedNumber();
    if (species == 0 || r.Failed()) return;
    if (n == kMaxProjectiles) return r.ListTooLong("N_ATOMS", kMaxProjectiles);
    slots[n] = species;
  }
}

MaybeError ReadBoolean(std::istream& in, const KeywordEntry& e, const std::string& fileName) {
  std::string word;
  in >> word;
  int* value = static_cast<int*>(e.Destination);
  if (word == "On" || word == "Yes" || word == "1") {
    *value = 1;
  } else if (word == "Off" || word == "No" || word == "0") {
    *value = 0;
  } else {
    return Error{602, std::string("# Boolean error (") + e.Keyword + ") in: " + fileName + "\n"};
  }
  return {};
}

void ReadPotentialPair(ValueReader& r, const KeywordEntry& e) {
  const int z1 = r.WholeNumber();
  const int z2 = r.WholeNumber();
  const int type = r.WholeNumber();
  if (r.Failed()) return;
  if (z1 < 0 || z1 >= kSpecificPotentialZ || z2 < 0 || z2 >= kSpecificPotentialZ) {
    return r.Fail(601, kReaderError + e.Keyword + " " + std::to_string(z1) + " " +
                           std::to_string(z2) + ": atomic numbers must be in 0..99\n");
  }
  if (type < 0) return r.OutOfRange("the potential type must be 0 or more");
  auto* table = static_cast<std::uint16_t(*)[kSpecificPotentialZ]>(e.Destination);
  table[z1][z2] = static_cast<std::uint16_t>(type);
}

// Symbol, Z, mass [amu] and Debye temperature [K] of one species. Without a Debye temperature
// (the next word is not a number) the element's default is taken; an element without one does
// not vibrate, which is said on the error stream.
Atom ReadAtom(ValueReader& r) {
  const std::string symbol = r.Word();
  const int z = r.WholeNumber();
  if (r.Failed()) return Atom();
  if (z < 1 || z > kMaxAtomicNumber) {
    r.OutOfRange("the atomic number must be 1 to " + std::to_string(kMaxAtomicNumber));
    return Atom();
  }
  const double w = r.Number();
  if (r.Failed()) return Atom();
  if (!(w > 0.0)) {
    r.OutOfRange("the mass must be above 0 amu");
    return Atom();
  }
  double tDebye = 0.0;
  if (!r.OptionalNumber(&tDebye)) {
    tDebye = DefaultDebyeTemperature(z);
    if (!(tDebye > 0.0)) {
      r.Warnings() << "# Warning: Atom " << symbol << ": no Debye temperature given and none "
                   << "known for Z = " << z << ": its atoms do not vibrate\n";
    }
  }
  return Atom(symbol.c_str(), w, z, tDebye);
}

int ReadLatticeType(ValueReader& r) {
  const int type = r.WholeNumber();
  if (r.Failed()) return 0;
  if (type < kPrimitive || type > kFaceCentered) r.OutOfRange("the lattice type must be 1 to 6");
  return type;
}

Vector3D ReadVector(ValueReader& r) {
  const double x = r.Number();
  const double y = r.Number();
  return Vector3D(x, y, r.Number());
}

// Refuses a value that `e`'s rule excludes; `value` is the number as stored.
void CheckRule(ValueReader& r, const KeywordEntry& e, double value) {
  if (r.Failed()) return;
  if (e.Rule == ValueRule::NotNegative && !(value >= 0.0)) r.OutOfRange("must be 0 or more");
  if (e.Rule != ValueRule::Positive || value > 0.0) return;
  const bool whole = e.Kind == ValueKind::Integer || e.Kind == ValueKind::Counter;
  r.OutOfRange(whole ? "must be at least 1" : "must be above 0");
}

// A layer's depth range must not be reversed.
MaybeError CheckLayer(const Layer& layer, int number, const std::string& fileName) {
  if (!(layer.XMin > layer.XMax)) return {};
  std::ostringstream msg;
  msg << kReaderError << "XMin " << layer.XMin << " is beyond XMax " << layer.XMax
      << " in layer " << number << ", in " << fileName << "\n";
  return Error{kValueOutOfRange, msg.str()};
}

// Appends `layer` to `layers` (as layer number Count() + 1) when its depth range is sound.
MaybeError CloseLayer(const Layer& layer, List<Layer>& layers, const std::string& fileName) {
  if (MaybeError error = CheckLayer(layer, layers.Count() + 1, fileName)) return error;
  layers.Add(layer);
  return layers.AllocationError();
}

// Appends the simulation read so far to `simulations`; no memory for it is an error.
MaybeError CloseSimulation(const SimulationRecord& record, List<SimulationRecord>& simulations) {
  simulations.Add(record);
  return simulations.AllocationError();
}

// Appends `e` to `list` when the value was read whole; no memory for it is an error.
template <typename E>
void AddRead(ValueReader& r, List<E>& list, const E& e) {
  if (r.Failed()) return;
  list.Add(e);
  if (MaybeError error = list.AllocationError()) r.Fail(error->Status, error->Message);
}

// Stores a number read for an Integer, Counter (int) or Real (double) keyword when it was read
// whole and keeps the keyword's rule.
template <typename T>
void StoreNumber(ValueReader& r, const KeywordEntry& e, T value) {
  CheckRule(r, e, value);
  if (!r.Failed()) *static_cast<T*>(e.Destination) = value;
}

// Reads a basis atom into the layer being read: "species lattice x y z Ed" (ShortSite, one
// species on the site) or "species1 species2 fraction1 lattice x y z Ed1 Ed2" (FullSite).
void ReadSite(ValueReader& r, const KeywordEntry& e) {
  XTalEntry site;
  if (e.Kind == ValueKind::ShortSite) {
    site.Species1 = site.Species2 = r.WholeNumber();
    site.Fraction1 = 1.0;
    site.LatticeType = ReadLatticeType(r);
    site.Position = ReadVector(r);
    site.Ed1 = site.Ed2 = r.Number();
  } else {
    site.Species1 = r.WholeNumber();
    site.Species2 = r.WholeNumber();
    site.Fraction1 = r.Number();
    if (!r.Failed() && !(site.Fraction1 >= 0.0 && site.Fraction1 <= 1.0)) {
      r.OutOfRange("the fraction of the first species must be 0 to 1");
    }
    site.LatticeType = ReadLatticeType(r);
    site.Position = ReadVector(r);
    site.Ed1 = r.Number();
    site.Ed2 = r.Number();
  }
  AddRead(r, static_cast<Layer*>(e.Destination)->XTal, site);
}

// NextLayer: appends the layer being read to the layer list (when its depth range is sound)
// and starts an empty one.
MaybeError NextLayer(const KeywordEntry& e, const std::string& fileName) {
  Layer* layer = static_cast<Layer*>(e.Destination);
  if (MaybeError error = CloseLayer(*layer, *static_cast<List<Layer>*>(e.Extra), fileName)) {
    return error;
  }
  *layer = Layer{};
  return {};
}

// NextSimulation: appends the simulation being read to the simulation list.
MaybeError NextSimulation(const KeywordEntry& e) {
  return CloseSimulation(*static_cast<SimulationRecord*>(e.Destination),
                         *static_cast<List<SimulationRecord>*>(e.Extra));
}

// Reads a bracketed text; one that names a file must name it without "/".
MaybeError ReadText(std::istream& in, const KeywordEntry& e, const std::string& fileName) {
  if (MaybeError error = ReadBracketText(in, e, fileName)) return error;
  if (e.Rule == ValueRule::FileName &&
      std::strchr(static_cast<const char*>(e.Destination), '/') != nullptr) {
    std::string name(static_cast<const char*>(e.Destination));
    name.pop_back();  // the space after the last word
    return Error{kValueOutOfRange, kReaderError + e.Keyword + " " + name +
                                       ": a file name without \"/\" is expected, in " +
                                       fileName + "\n"};
  }
  return {};
}

// Reads the value of one recognised keyword into its destination; on an error nothing more is
// read and the destination keeps what the fields read before it gave.
MaybeError ReadValue(std::istream& in, const KeywordEntry& e, const std::string& fileName,
                     std::ostream& warnings) {
  ValueReader r(in, e, fileName, warnings);
  switch (e.Kind) {
    case ValueKind::Integer:
    case ValueKind::Counter:
      StoreNumber(r, e, r.TruncatedNumber());
      break;
    case ValueKind::Real:
      StoreNumber(r, e, r.Number());
      break;
    case ValueKind::Vector: {
      const Vector3D v = ReadVector(r);
      if (!r.Failed()) *static_cast<Vector3D*>(e.Destination) = v;
      break;
    }
    case ValueKind::Atom: {
      const Atom atom = ReadAtom(r);
      AddRead(r, *static_cast<List<Atom>*>(e.Destination), atom);
      break;
    }
    case ValueKind::ShortSite:
    case ValueKind::FullSite:
      ReadSite(r, e);
      break;
    case ValueKind::NextLayer:
      return NextLayer(e, fileName);
    case ValueKind::NextSimulation:
      return NextSimulation(e);
    case ValueKind::BracketText:
      return ReadText(in, e, fileName);
    case ValueKind::PotentialPair:
      ReadPotentialPair(r, e);
      break;
    case ValueKind::LayerList:
      ReadLayerValues(r, e, true, 0.0);
      break;
    case ValueKind::DoseList:
      ReadLayerValues(r, e, false, 0.0);
      break;
    case ValueKind::ProjectileList:
      ReadProjectiles(r, e);
      break;
    case ValueKind::Boolean:
      return ReadBoolean(in, e, fileName);
  }
  return r.Failure();
}

}  // namespace

void Input::Add(const char* keyword, ValueKind kind, void* destination, void* extra,
                int capacity) {
  KeywordEntry e;
  std::strncpy(e.Keyword, keyword, kKeywordLength - 1);
  e.Kind = kind;
  e.Destination = destination;
  e.Extra = extra;
  e.Capacity = capacity;
  Keywords.Add(e);
}

Result<int> Input::ReadParameters(int noFinish, std::ostream& warnings) {
  if (MaybeError error = Keywords.AllocationError()) return *error;
  std::error_code ignored;
  if (std::filesystem::is_directory(FileName, ignored)) {
    return Error{300, kReaderError + "Can't open " + FileName + ": it is a directory\n"};
  }
  std::ifstream file(FileName, std::ios::binary);
  if (!file) return Error{300, kReaderError + "Can't open " + FileName + "\n"};
  std::ostringstream content;
  content << file.rdbuf();
  std::string text = content.str();
  if (text.find('\0') != std::string::npos) {
    return Error{kNotAnInputFile, kReaderError + FileName + " is not a text file\n"};
  }
  // A byte-order mark is no part of the first word.
  if (text.rfind(kUtf8ByteOrderMark, 0) == 0) text.erase(0, sizeof kUtf8ByteOrderMark - 1);

  std::istringstream in(text);
  int recognised = 0;
  std::string word;
  Misspellings.clear();
  LineOfWords lines(text);
  while (in >> word) {
    bool keyword = false;
    for (const KeywordEntry& e : Keywords) {
      if (word == e.Keyword) {
        if (MaybeError error = ReadValue(in, e, FileName, warnings)) return *error;
        ++recognised;
        keyword = true;
        break;
      }
    }
    if (keyword) continue;
    // A skipped word that starts its line and looks like a keyword was probably meant as one.
    const std::size_t end = in.eof() ? text.size() : static_cast<std::size_t>(in.tellg());
    const std::size_t start = end - word.size();
    if (!lines.StartsLine(start)) continue;
    const std::string meant = KeywordMeant(word, Keywords);
    if (!meant.empty()) Misspellings.push_back({lines.LineAt(start), word, meant});
  }

  if (noFinish == 0) {
    if (Layers != nullptr) {
      if (MaybeError error = CloseLayer(CurrentLayer, *Layers, FileName)) return *error;
    }
    if (Record != nullptr && Simulations != nullptr) {
      if (MaybeError error = CloseSimulation(*Record, *Simulations)) return *error;
    }
  }
  return recognised;
}

MaybeError Input::WriteParameters() const {
  std::ostringstream out;
  for (const KeywordEntry& e : Keywords) {
    if (e.Kind != ValueKind::FullSite) out << e;
  }
  // Written whole (the master and every slave write it).
  if (!WriteFileAtomically(FileName, out.str())) {
    return Error{301, "Error: Input::WriteParameters, Can't open " + FileName + ": " +
                          std::strerror(errno) + "\n"};
  }
  return {};
}

std::ostream& operator<<(std::ostream& os, const KeywordEntry& e) {
  os << std::setw(kKeywordLength) << e.Keyword << " = ";
  os.setf(std::ios::showpoint);
  os.unsetf(std::ios::floatfield);
  os.precision(4);
  os.width(10);  // first item of the value only; std::endl does not use it up
  const void* d = e.Destination;
  switch (e.Kind) {
    case ValueKind::Integer:
    case ValueKind::Counter:
      os << *static_cast<const int*>(d) << std::endl;
      break;
    case ValueKind::Real:
      os << *static_cast<const double*>(d) << std::endl;
      break;
    case ValueKind::Vector:
      os << *static_cast<const Vector3D*>(d) << std::endl;
      break;
    case ValueKind::Boolean:
      os << (*static_cast<const int*>(d) != 0 ? "On" : "Off") << std::endl;
      break;
    case ValueKind::ProjectileList: {
      const int* slots = static_cast<const int*>(d);
      for (int i = 0; i < kMaxProjectiles; ++i) os << slots[i] << ",";
      os << std::endl;
      break;
    }
    case ValueKind::LayerList:
    case ValueKind::DoseList: {
      const double* slots = static_cast<const double*>(d);
      for (int i = 0; i < kListSlots; ++i) os << slots[i] << ",";
      os << std::endl;
      break;
    }
    case ValueKind::BracketText:
      for (const char* c = static_cast<const char*>(d); *c != '\0'; ++c) os << *c;
      os << std::endl;
      break;
    case ValueKind::PotentialPair: {
      os << std::endl;
      const auto* table = static_cast<const std::uint16_t(*)[kSpecificPotentialZ]>(d);
      for (int z1 = 0; z1 < kSpecificPotentialZ; ++z1) {
        for (int z2 = 0; z2 < kSpecificPotentialZ; ++z2) {
          if (table[z1][z2] == 0) continue;
          os << " Z1 = " << z1 << ", Z2 = " << z2 << ", Type = "
             << static_cast<unsigned>(table[z1][z2]) << std::endl;
        }
      }
      break;
    }
    case ValueKind::Atom:
      os << std::endl;
      for (const Atom& a : *static_cast<const List<Atom>*>(d)) os << a;
      os << std::endl << std::endl;
      break;
    case ValueKind::ShortSite:
    case ValueKind::FullSite:
      os << std::endl;
      for (const XTalEntry& site : static_cast<const Layer*>(d)->XTal) os << site;
      os << std::endl << std::endl;
      break;
    case ValueKind::NextLayer:
      os << std::endl;
      for (const Layer& l : *static_cast<const List<Layer>*>(e.Extra)) os << l;
      os << std::endl << std::endl;
      break;
    case ValueKind::NextSimulation:
      os << std::endl;
      for (const SimulationRecord& r : *static_cast<const List<SimulationRecord>*>(e.Extra)) {
        WriteSimulationRecord(os, r, *e.Atoms);
      }
      os << std::endl << std::endl;
      break;
  }
  return os;
}

void WriteSimulationRecord(std::ostream& os, const SimulationRecord& r, const List<Atom>& atoms) {
  if (r.Projectiles[0] == 0) {
    os << "Implanted atom = " << r.DefaultProjectile << std::endl;
  } else {
    os << "Implanted atoms ";
    for (int i = 0; i < kMaxProjectiles - 1; ++i) os << r.Projectiles[i] << ", ";
    os << r.Projectiles[kMaxProjectiles - 1] << std::endl;
  }
  os << "Energy         = " << r.ENERGY << " eV" << std::endl;
  if (r.Miller != 0) {
    os << "DIR            = " << r.DIR << "\t";
  } else {
    os << "Tha, Phi       = " << r.Tha << ", " << r.Phi << "\t";
  }
  os << "Divergency     = " << r.Divergence << std::endl;
  os << "Implants       = " << static_cast<unsigned>(r.NumberOfImplants) << "\t\t";
  os << "Dose           = " << r.Dose << "at/cm^2" << std::endl;
  os << "DoseSplitting  ";
  if (r.DoseSplitting != 0) {
    os << "On" << std::endl;
    os << "DoseDistribution = ";
    for (double step : r.DoseDistribution) {
      if (step != 0.0) os << step << ",";
    }
    os << "0.0" << std::endl;
  } else {
    os << "Off" << std::endl;
  }
  os << "Temperature    = " << r.Temperature << "\t\t";
  os << "Rare Event     = " << r.RareEvent << std::endl;
  os << "RS0            = ";
  if (r.RS0[0] > 0.0) {
    for (double rs : r.RS0) os << rs << ",";
    os << "0.0" << std::endl;
  } else {
    // None given: every moving element takes its own.
    os << "per element:";
    for (const Atom& a : atoms) os << " " << a.SpeciesName() << " " << DefaultRS0(a.Z);
    os << std::endl;
  }
  os << std::endl;
}

void BuildKeywordTable(Input& input, Parameters& p, SimulationRecord& r,
                       List<SimulationRecord>& simulations) {
  Layer& layer = input.CurrentLayer;
  input.Layers = &p.Layers;
  input.Record = &r;
  input.Simulations = &simulations;
  using K = ValueKind;
  input.Add("Projectiles", K::ProjectileList, r.Projectiles);
  input.Add("ENERGY", K::Real, &r.ENERGY);
  input.Add("DIR", K::Vector, &r.DIR);
  input.Add("Miller", K::Integer, &r.Miller);
  input.Add("Tha", K::Real, &r.Tha);
  input.Add("Phi", K::Real, &r.Phi);
  input.Add("Divergence", K::Real, &r.Divergence);
  input.Add("NumberOfImplants", K::Integer, &r.NumberOfImplants);
  input.Add("Dose", K::Real, &r.Dose);
  input.Add("Temperature", K::Real, &r.Temperature);
  input.Add("RareEvent", K::Integer, &r.RareEvent);
  input.Add("RS0", K::LayerList, r.RS0);
  input.Add("NextSimulation", K::NextSimulation, &r, &simulations);
  input.Keywords.Tail()->data.Atoms = &p.Atoms;
  input.Add("EnergySpread", K::Integer, &p.EnergySpread);
  input.Add("EnergySigma", K::Real, &p.EnergySigma);
  input.Add("EnergyPercentage", K::Real, &p.EnergyPercentage);
  input.Add("POS", K::Vector, &p.POS);
  input.Add("DivType", K::Integer, &p.DivType);
  input.Add("InteractionRadius", K::Real, &p.InteractionRadius);
  input.Add("ThresholdEnergy", K::Real, &p.ThresholdEnergy);
  input.Add("GhiLimit", K::Real, &p.GhiLimit);
  input.Add("SimultaneousDistance", K::Real, &p.SimultaneousDistance);
  input.Add("SD2", K::Real, &p.SD2);
  input.Add("Verbose", K::Boolean, &p.Verbose);
  input.Add("Seed1", K::Integer, &p.Seed1);
  input.Add("Seed2", K::Integer, &p.Seed2);
  input.Add("Randomize", K::Integer, &p.Randomize);
  input.Add("ABC", K::Vector, &p.ABC);
  input.Add("FLAT", K::Vector, &p.FLAT);
  input.Add("Cut_Tha", K::Real, &p.Cut_Tha);
  input.Add("Cut_Phi", K::Real, &p.Cut_Phi);
  input.Add("WinA", K::Real, &p.WinA);
  input.Add("WinB", K::Real, &p.WinB);
  input.Add("Therm", K::Boolean, &p.Therm);
  input.Add("MaxIterationsPerImplant", K::Counter, &p.MaxIterationsPerImplant);
  input.Add("MaxDepth", K::Real, &p.MaxDepth);
  input.Add("LevelOfSimulation", K::Integer, &p.LevelOfSimulation);
  input.Add("Atom", K::Atom, &p.Atoms);
  input.Add("SpecificPotential", K::PotentialPair, p.PotentialTypes);
  input.Add("Amorphous", K::Integer, &layer.Amorphous);
  input.Add("LatticeParameter", K::Vector, &layer.LatticeParameter);
  input.Add("Angles", K::Vector, &layer.Angles);
  input.Add("XTal", K::ShortSite, &layer);
  input.Add("XTal2", K::FullSite, &layer);
  input.Add("XMin", K::Real, &layer.XMin);
  input.Add("XMax", K::Real, &layer.XMax);
  input.Add("EDTFile[", K::BracketText, layer.EDTFile, nullptr, sizeof layer.EDTFile);
  input.Add("EDTCreate", K::Integer, &layer.EDTCreate);
  input.Add("NextLayer", K::NextLayer, &layer, &p.Layers);
  input.Add("REThreshold", K::Integer, &p.REThreshold);
  input.Add("REInterval", K::Integer, &p.REInterval);
  input.Add("REShow", K::Boolean, &p.REShow);
  input.Add("REType", K::Integer, &p.REType);
  input.Add("pE", K::Real, &p.pE);
  input.Add("pX", K::Real, &p.pX);
  input.Add("PearsonIV", K::Boolean, &p.PearsonIV);
  input.Add("ShowHisto1D", K::Boolean, &p.ShowHisto1D);
  input.Add("ShowDamage", K::Boolean, &p.ShowDamage);
  input.Add("FullDoseOutput", K::Boolean, &p.FullDoseOutput);
  input.Add("HSTFile[", K::BracketText, p.HSTFile, nullptr, sizeof p.HSTFile);
  input.Add("GPInit[", K::BracketText, p.GPInit, nullptr, sizeof p.GPInit);
  input.Add("GPPlot[", K::BracketText, p.GPPlot, nullptr, sizeof p.GPPlot);
  input.Add("GPInitDamage[", K::BracketText, p.GPInitDamage, nullptr, sizeof p.GPInitDamage);
  input.Add("GPPlotDamage[", K::BracketText, p.GPPlotDamage, nullptr, sizeof p.GPPlotDamage);
  input.Add("Stopping[", K::BracketText, p.Stopping, nullptr, sizeof p.Stopping);
  input.Add("Ionization[", K::BracketText, p.Ionization, nullptr, sizeof p.Ionization);
  input.Add("PAUSE", K::Integer, &p.PAUSE);
  input.Add("RecombinationFactor", K::Real, &p.RecombinationFactor);
  input.Add("KinchinPeaseConstant", K::Real, &p.KinchinPeaseConstant);
  input.Add("AmorphizationDensity", K::Real, &p.AmorphizationDensity);
  input.Add("CutOffEnergy", K::Real, &p.CutOffEnergy);
  input.Add("DisplacementEnergy", K::Real, &p.DisplacementEnergy);
  input.Add("PreviousDamageFile[", K::BracketText, p.PreviousDamageFile, nullptr,
            sizeof p.PreviousDamageFile);
  input.Add("DoseSplitting", K::Boolean, &r.DoseSplitting);
  input.Add("DoseDistribution", K::DoseList, r.DoseDistribution);
  input.Add("ImplantationArea", K::Real, &p.ImplantationArea);
  input.Add("ASCII", K::Boolean, &p.ASCII);
  input.Add("DoseRate", K::Real, &p.DoseRate);
  input.Add("ProfileBinWidth", K::Real, &p.ProfileBinWidth);

  // Values no simulation can run with are refused as they are read (a stop threshold, flight
  // length, iteration limit or depth limit of zero or less would follow a particle for ever or
  // not at all; the damage model divides by the amorphization density and the displacement
  // energy; an empty implantation window or area gives ions no weight); file names stay inside
  // the table and output directories. The dose is checked once dose splitting has dropped the
  // records it does not run.
  const std::pair<const char*, ValueRule> rules[] = {
      {"ENERGY", ValueRule::Positive},
      {"NumberOfImplants", ValueRule::Positive},
      {"InteractionRadius", ValueRule::Positive},
      {"ThresholdEnergy", ValueRule::Positive},
      {"GhiLimit", ValueRule::Positive},
      {"MaxIterationsPerImplant", ValueRule::Positive},
      {"MaxDepth", ValueRule::Positive},
      {"WinA", ValueRule::Positive},
      {"WinB", ValueRule::Positive},
      {"ImplantationArea", ValueRule::Positive},
      {"AmorphizationDensity", ValueRule::Positive},
      {"DisplacementEnergy", ValueRule::Positive},
      {"KinchinPeaseConstant", ValueRule::NotNegative},
      {"RecombinationFactor", ValueRule::NotNegative},
      {"CutOffEnergy", ValueRule::NotNegative},
      {"Temperature", ValueRule::NotNegative},
      {"ProfileBinWidth", ValueRule::Positive},
      {"EDTFile[", ValueRule::FileName},
      {"HSTFile[", ValueRule::FileName}};
  for (KeywordEntry& e : input.Keywords) {
    for (const auto& [keyword, rule] : rules) {
      if (std::strcmp(e.Keyword, keyword) == 0) e.Rule = rule;
    }
  }
}

MaybeError SplitDoses(List<SimulationRecord>& simulations) {
  constexpr double kFirstAutomaticStep = 1e14;  // [at/cm^2]
  List<SimulationRecord> split;
  for (const SimulationRecord& record : simulations) {
    if (record.DoseSplitting == 0) {
      split.Add(record);
      continue;
    }
    if (record.Dose <= 0.0) continue;
    SimulationRecord step = record;
    double remaining = record.Dose;
    double nextAutomatic = kFirstAutomaticStep;
    for (int i = 0; i < kDoseSlots; ++i) {
      double dose;
      if (step.DoseDistribution[i] != 0.0) {
        dose = step.DoseDistribution[i];
        remaining -= dose;
        nextAutomatic = remaining;
      } else {
        dose = nextAutomatic;
        step.DoseDistribution[i] = dose;
        remaining -= dose;
        nextAutomatic = std::min(10.0 * dose, remaining);
      }
      if (remaining < 0.0) {
        return Error{501, "# Error: Dose distribution greater than specified Dose\n"};
      }
      step.Dose = dose;
      if (remaining == 0.0) step.DoseSplitting = 0;
      split.Add(step);
      if (remaining <= 0.0) break;
    }
  }
  if (MaybeError error = split.AllocationError()) return error;
  simulations.Clear();
  for (const SimulationRecord& record : split) simulations.Add(record);
  return simulations.AllocationError();
}

std::string OutputDirectoryName(const char* inputPath) {
  const char* slash = std::strrchr(inputPath, '/');
  return std::string("D") + (slash != nullptr ? slash + 1 : inputPath);
}

void PrintSimulationHeader(std::ostream& os, const Parameters& p) {
  if (p.Verbose != 0) {
    const unsigned implants = static_cast<unsigned>(p.NumberOfImplants);
    os << "\tDose             = " << p.Dose << std::endl;
    os << "\tN                = " << implants << std::endl;
    os << "\tImplantationArea = " << p.ImplantationArea << std::endl;
    os << "\tWEffective       = " << p.EffectiveWeight << std::endl;
    os << "\tNEffective       = " << implants * p.EffectiveWeight << std::endl;
  }
  os << std::endl;
  os << "\033[34m";
  os << "    Ion      Depth (nm)    Stat weigth      Path (nm)    Cascade time (sec.)\n";
  os << " " << std::string(77, '-') << "\n";
  os << "\033[0m";
}
