#pragma once
// Non-local electronic loss along a flight segment (EDT::NonLocalLoss, declared with the density
// tables) and the screening function its potential term reads.

// Universal screening function tabulated at x = j / 200, j = 0..999 (filled once), as read by
// the potential term of the non-local loss: linear between j and j + 1, 0 from j = 998 on.
double TabulatedUniversalScreening(double x);
