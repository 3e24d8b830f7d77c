#pragma once
// Defaults per element for what an input may leave out: the reference one-electron radius RS0 of
// the "Our" electronic stopping for the element as the moving atom, and the Debye temperature of
// its thermal vibrations. The table is data/species_defaults.csv, built into the program.

// RS0 [bohr] of element Z as the moving atom when the input gives none: the table's value, or
// kGenericRS0 for an element without one.
constexpr double kGenericRS0 = 1.85;
double DefaultRS0(int Z);

// Debye temperature [K] of element Z from the table; 0 when it has none.
double DefaultDebyeTemperature(int Z);
