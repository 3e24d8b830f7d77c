#pragma once
// Depth profiles read back from text files, for comparisons with measured profiles: the
// program's own profile files, and measured profiles (SIMS) as columns of numbers.

#include <string>
#include <vector>

#include "results/depth_measures.h"

// A profile written by the program (final ".Histo1D.NN_SS" or joined "Histo1D.OO_SS"): rows of
// bin start [nm] and concentration [at/cm^3] (further columns are ignored), equal bins from the
// surface; lines starting with '#' are comments. False, with the reason in `error`, when the
// file cannot be read or holds no such rows.
bool ReadBinnedProfileFile(const std::string& file, ConcentrationProfile* profile,
                           std::string* error);

// The points of a measured profile, in the order of the file: one point per line, the depth in
// column `depthColumn` and the concentration in column `concColumn` (counted from 1), columns
// separated by commas, semicolons, tabs or spaces. Lines without numbers in both columns
// (comments, a header line) are skipped. False, with the reason in `error`, when the file cannot
// be read.
bool ReadPointColumns(const std::string& file, int depthColumn, int concColumn,
                      std::vector<double>* depth, std::vector<double>* conc, std::string* error);

// A measured profile of points, depths in nm and concentrations in at/cm^3: sorted by depth,
// points above the surface (negative depth) left out. False, with the reason in `error`, when
// fewer than two points remain (`file` and the columns name them).
bool PointProfileOf(std::vector<double> depth, std::vector<double> conc, const std::string& file,
                    int depthColumn, int concColumn, ConcentrationProfile* profile,
                    std::string* error);

// ReadPointColumns and PointProfileOf, depths in nm.
bool ReadPointProfileFile(const std::string& file, int depthColumn, int concColumn,
                          ConcentrationProfile* profile, std::string* error);
