#pragma once
// The target as the input describes it: the chemical species (atoms) and the layers with their
// lattices and basis atoms. Plain records the input reader fills; the target builder turns them
// into crystals.

#include <iosfwd>
#include <string>

#include "support/list.h"
#include "support/vector3d.h"

// One chemical species of the run. Species are named everywhere by their 1-based position in
// the atom list (the species number).
struct Atom {
  char Name[3] = {0, 0, 0};  // chemical symbol: the first two characters of the word read
  int Z = 0;                 // atomic number
  double W = 0.0;            // mass [amu]
  double TAmp = 0.0;         // one-dimensional r.m.s. thermal vibration amplitude [Angstrom]
  double TDebye = 0.0;       // Debye temperature [K]; <= 0: the species does not vibrate

  Atom() = default;
  Atom(const char* name, double w, int z, double tDebye);

  std::string SpeciesName() const { return std::string(Name); }
  bool operator==(const Atom& o) const;
};

// Reads name, Z, W, TDebye (in this order) as the Atom keyword does.
std::istream& operator>>(std::istream& is, Atom& a);
// "[Si]\tW =    28.086 amu, Z =  14, TDebye =   519 K, TAmp =  0.0755 A"
std::ostream& operator<<(std::ostream& os, const Atom& a);

// Most species an atom list (Parameters::Atoms) may hold: species number n is its entry n.
constexpr int kMaxAtoms = 10;

// One basis atom of a layer's lattice.
struct XTalEntry {
  Vector3D Position;       // fractional position in the cell
  int Species1 = 1;        // species number of the atom
  int Species2 = 0;        // second species of a mixed site (0: none)
  double Fraction1 = 1.0;  // probability of Species1 on the site
  int LatticeType = 1;     // lattice type code 1..6
  double Ed1 = 15.0;       // displacement energy of Species1 on this site [eV]
  double Ed2 = 15.0;       // displacement energy of Species2 on this site [eV]
};

// "    Atom 1 : FACE CENTERED( 0, 0, 0 ) 15 eV" (mixed sites show both species and energies).
std::ostream& operator<<(std::ostream& os, const XTalEntry& e);

// Lattice type codes and their names (15-character slots indexed by code - 1).
enum LatticeTypeCode : int {
  kPrimitive = 1,
  kBodyCentered = 2,
  kAEndCentered = 3,
  kBEndCentered = 4,
  kCEndCentered = 5,
  kFaceCentered = 6,
};
extern const char LatticeTypeNames[6][15];
const char* LatticeTypeName(int code);

// Crystallinity of a layer.
enum LayerKind : int { kCrystalline = 0, kPolycrystalline = 1, kAmorphousLayer = 2 };

struct Layer {
  Vector3D LatticeParameter{5.431, 5.431, 5.431};  // a, b, c [Angstrom]
  Vector3D Angles{90.0, 90.0, 90.0};               // alpha, beta, gamma [degree]
  int Amorphous = kCrystalline;
  double XMin = 0.0;  // depth where the layer starts [Angstrom]
  double XMax = 1e9;  // depth where the layer ends [Angstrom]
  char EDTFile[256] = {};  // 3D electron density table name; empty: a name is made
  int EDTCreate = 0;       // non-zero: always create the table
  List<XTalEntry> XTal;    // basis atoms
};

// Layer report: kind, depth range, lattice, table name and basis atoms.
std::ostream& operator<<(std::ostream& os, const Layer& l);

// Most layers a layer list (Parameters::Layers, in input order, numbered from 1) may hold.
constexpr int kMaxLayers = 5;
