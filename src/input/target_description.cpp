#include "input/target_description.h"

#include <cstring>
#include <iomanip>
#include <iostream>

Atom::Atom(const char* name, double w, int z, double tDebye) : Z(z), W(w), TDebye(tDebye) {
  std::strncpy(Name, name, 2);
  Name[2] = '\0';
}

bool Atom::operator==(const Atom& o) const {
  return std::strcmp(Name, o.Name) == 0 && W == o.W && Z == o.Z;
}

std::istream& operator>>(std::istream& is, Atom& a) {
  std::string name;
  is >> name >> a.Z >> a.W >> a.TDebye;
  std::memset(a.Name, 0, sizeof a.Name);
  std::strncpy(a.Name, name.c_str(), 2);
  a.TAmp = 0.0;
  return is;
}

std::ostream& operator<<(std::ostream& os, const Atom& a) {
  os << "[" << a.Name << "]\tW =" << std::setw(10) << a.W << " amu, Z =" << std::setw(4)
     << static_cast<int>(static_cast<unsigned char>(a.Z)) << ", TDebye = " << std::setw(5)
     << a.TDebye << " K, TAmp = " << std::setw(10) << a.TAmp << " A" << std::endl;
  return os;
}

const char LatticeTypeNames[6][15] = {"PRIMITIVE",      "BODY CENTERED",  "A END CENTERED",
                                      "B END CENTERED", "C END CENTERED", "FACE CENTERED"};

const char* LatticeTypeName(int code) {
  return (code >= 1 && code <= 6) ? LatticeTypeNames[code - 1] : "UNKNOWN";
}

std::ostream& operator<<(std::ostream& os, const XTalEntry& e) {
  os << "    Atom " << e.Species1;
  if (e.Fraction1 != 1.0) {
    os << " (" << 100.0 * e.Fraction1 << "%)/" << e.Species2 << " (" << 100.0 * (1.0 - e.Fraction1)
       << "%) : ";
  } else {
    os << " : ";
  }
  os << LatticeTypeName(e.LatticeType) << e.Position << " ";
  if (e.Fraction1 != 1.0) {
    os << e.Ed1 << "/" << e.Ed2 << " eV\n";
  } else {
    os << e.Ed1 << " eV\n";
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, const Layer& l) {
  static const char* const kKinds[3] = {"CRISTALLINE layer", "POLYCRISTALLINE layer",
                                        "AMORPHOUS layer"};
  os << "\n==> "
     << ((l.Amorphous >= 0 && l.Amorphous <= 2) ? kKinds[l.Amorphous] : "UNKNOWN layer");
  os << " ( " << l.XMin << " to " << l.XMax << " ) A" << std::endl;
  os << "    LatticeParameter " << l.LatticeParameter << " A" << std::endl;
  os << "    Angles           " << l.Angles << std::endl;
  os << "    EDTFile          ' " << l.EDTFile << "'" << (l.EDTCreate != 0 ? " (new)\n" : " (old)\n");
  os << std::endl;
  for (const XTalEntry& e : l.XTal) os << e;
  os << std::endl;
  return os;
}
