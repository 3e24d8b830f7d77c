#pragma once
// Regridding of a piecewise-constant depth profile onto wider cells: each new cell receives the
// average of the old profile over its extent (sum of value times overlap, divided by the new cell
// size). Values beyond the old range count as zero, so the integral (value times cell length,
// summed) is preserved whenever the new range covers the old one.

#include <cstddef>

// Regrids `n` cells starting at `source` (stride `sourceStride` floats between cells), which
// cover [oldMin + k * oldDZ, oldMin + (k + 1) * oldDZ), onto `n` cells starting at `target`
// (stride `targetStride`) covering [newMin + l * newDZ, ...). `newDZ` must be positive; an old
// cell size that is not positive contributes nothing. `source` and `target` must not overlap.
void RegridProfile(const float* source, std::size_t sourceStride, double oldMin, double oldDZ,
                   float* target, std::size_t targetStride, double newMin, double newDZ, int n);
