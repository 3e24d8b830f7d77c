#include "damage/regrid.h"

void RegridProfile(const float* source, std::size_t sourceStride, double oldMin, double oldDZ,
                   float* target, std::size_t targetStride, double newMin, double newDZ, int n) {
  // One sweep over both sets of cells: both are sorted along depth, so every overlap is visited
  // once and the cost is linear in n.
  int k = 0;  // old cell
  int l = 0;  // new cell
  double sum = 0.0;
  if (!(oldDZ > 0.0)) k = n;  // an empty old profile: every new cell is zero
  while (l < n) {
    const double newLow = newMin + l * newDZ;
    const double newHigh = newMin + (l + 1) * newDZ;
    if (k < n) {
      const double oldLow = oldMin + k * oldDZ;
      const double oldHigh = oldMin + (k + 1) * oldDZ;
      const double low = oldLow > newLow ? oldLow : newLow;
      const double high = oldHigh < newHigh ? oldHigh : newHigh;
      if (high > low) sum += static_cast<double>(source[k * sourceStride]) * (high - low);
      if (oldHigh <= newHigh) {
        ++k;
        continue;
      }
    }
    target[l * targetStride] = static_cast<float>(sum / newDZ);
    sum = 0.0;
    ++l;
  }
}
