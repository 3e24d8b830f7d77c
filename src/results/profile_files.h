#pragma once
// Depth profiles read back from text files, for comparisons with measured profiles: the
// program's own profile files, and measured profiles (SIMS) as columns of numbers.

#include <string>

#include "results/depth_measures.h"

// A profile written by the program (final ".Histo1D.NN_SS" or joined "Histo1D.OO_SS"): rows of
// bin start [nm] and concentration [at/cm^3] (further columns are ignored), equal bins from the
// surface; lines starting with '#' are comments. False, with the reason in `error`, when the
// file cannot be read or holds no such rows.
bool ReadBinnedProfileFile(const std::string& file, ConcentrationProfile* profile,
                           std::string* error);

// A measured profile: one point per line, the depth [nm] in column `depthColumn` and the
// concentration [at/cm^3] in column `concColumn` (counted from 1), columns separated by commas,
// semicolons, tabs or spaces. Lines without numbers in both columns (comments, a header line)
// are skipped, and so are points above the surface (negative depth); the points are sorted by
// depth. False, with the reason in `error`, when the file cannot be read or holds fewer than two
// points.
bool ReadPointProfileFile(const std::string& file, int depthColumn, int concColumn,
                          ConcentrationProfile* profile, std::string* error);
