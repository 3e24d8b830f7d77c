#pragma once
// Where the physics tables live and how their files are written.
//
// TABLES3DDIR (scattering, stopping, local-loss and screening tables) and EDTDIR (electron
// densities) are plain prefixes of file names: "./" when unset, and a directory given without
// its trailing "/" is glued to the file name as it stands. Both are read again at every access.
//
// Table files are shared by every process of a run without locking, so each one is written
// under a temporary name in its own directory and renamed into place: a concurrent reader sees
// either no file or the whole file, never a half-written one.

#include <cstddef>
#include <initializer_list>
#include <string>

// Value of TABLES3DDIR, or "./" when unset.
std::string TablesDirectory();
// Value of EDTDIR, or "./" when unset.
std::string DensityDirectory();

// One contiguous piece of a file's content.
struct ByteRange {
  const void* Data;
  std::size_t Size;
};

// Writes the pieces one after the other to `path` through a temporary file in the same
// directory, then renames it into place (permissions as for a newly created file). Returns
// false, leaving no temporary file behind, when the file cannot be created, written or renamed.
bool WriteFileAtomically(const std::string& path, std::initializer_list<ByteRange> parts);
bool WriteFileAtomically(const std::string& path, const std::string& content);
