#pragma once
// Final positions of the implanted ions in three dimensions, folded laterally into the implanted
// window, binned into 50 x 50 x 50 cells at the end of a simulation.

#include "support/list.h"

constexpr int kHisto3DCells = 50;

struct Ion3DEntry {
  double PosX = 0.0;      // depth [Angstrom]
  double PosY = 0.0;      // lateral, folded into the window [Angstrom]
  double PosZ = 0.0;
  double Weight = 0.0;
  double Distance = 0.0;  // path length [Angstrom]
};

class Histo3D {
 public:
  List<Ion3DEntry> Ions;
  double Cells[kHisto3DCells][kHisto3DCells][kHisto3DCells] = {};

  void Clear();
  void Add(double x, double y, double z, double weight, double distance);
  void Save(int species, double dose, double windowArea, bool text);
  void SaveCoordinates(int species, double dose) const;
};

// One 3D histogram per species number (entry 0 unused).
extern Histo3D Histograms3D[10];
