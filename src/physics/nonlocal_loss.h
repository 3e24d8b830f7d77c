#pragma once
// Non-local electronic loss along a flight segment (EDT::NonLocalLoss, declared with the density
// tables) and the list of lattice atoms near the moving particle that its potential term reads.

#include "support/list.h"
#include "support/vector3d.h"

// Absolute positions of the (thermally displaced) lattice atoms within 3 Angstrom of the moving
// particle, filled by the last partner search.
extern List<Vector3D> NearbyAtoms;

// Universal screening function tabulated at x = j / 200, j = 0..999 (filled once), as read by
// the potential term of the non-local loss: linear between j and j + 1, 0 from j = 998 on.
double TabulatedUniversalScreening(double x);
