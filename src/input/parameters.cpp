#include "input/parameters.h"

#include <cstring>

List<SimulationRecord> SimulationList;
std::uint16_t PotentialTypes[100][100];
int CurrentProjectiles[kMaxProjectiles];
double RS0Table[kMaxLayers];
char OutputDirectory[512];

void SetParameterDefaults(Parameters& p) {
  Layer layer = p.CurrentLayer;
  p = Parameters{};
  p.CurrentLayer = layer;
  std::strcpy(p.HSTFile, "Histo1D. ");
  std::strcpy(p.GPPlot, "t \"This work\"");
  std::strcpy(p.GPPlotDamage, "t \"This work\"");
  std::strcpy(p.Stopping, "Our ");
  std::strcpy(p.Ionization, "ZBL ");
  CurrentRS0 = 1.8;
  std::memset(PotentialTypes, 0, sizeof PotentialTypes);
  std::memset(CurrentProjectiles, 0, sizeof CurrentProjectiles);
}
