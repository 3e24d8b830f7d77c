#include "target/layer.h"

#include <iostream>

List<Layer> LayerList;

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
  os << "\n==> " << ((l.Amorphous >= 0 && l.Amorphous <= 2) ? kKinds[l.Amorphous] : "UNKNOWN layer");
  os << " ( " << l.XMin << " to " << l.XMax << " ) A" << std::endl;
  os << "    LatticeParameter " << l.LatticeParameter << " A" << std::endl;
  os << "    Angles           " << l.Angles << std::endl;
  os << "    EDTFile          ' " << l.EDTFile << "'" << (l.EDTCreate != 0 ? " (new)\n" : " (old)\n");
  os << std::endl;
  for (const XTalEntry& e : l.XTal) os << e;
  os << std::endl;
  return os;
}
