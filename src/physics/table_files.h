#pragma once
// Where the physics tables live and how their files are written.
//
// TABLES3DDIR (scattering, stopping, local-loss and screening tables) and EDTDIR (electron
// densities) are plain prefixes of file names: "./" when unset, and a directory given without
// its trailing "/" is glued to the file name as it stands. Both are read again at every access.
//
// Table files are shared by every process of a run without locking, so each one is written
// under a temporary name in its own directory and renamed into place (WriteFileAtomically): a
// concurrent reader sees either no file or the whole file, never a half-written one.

#include <string>

#include "support/file_output.h"

// Value of TABLES3DDIR, or "./" when unset.
std::string TablesDirectory();
// Value of EDTDIR, or "./" when unset.
std::string DensityDirectory();
