#pragma once
// Where the physics tables live and how their files are written and checked.
//
// TABLES3DDIR (scattering, stopping, local-loss and screening tables) and EDTDIR (electron
// densities) are plain prefixes of file names: "./" when unset, and a directory given without
// its trailing "/" is glued to the file name as it stands. Both are read again at every access.
//
// Every table file the program generates starts with the same small header, followed by the
// table's own content (its payload):
//
//   offset  bytes  content
//        0      8  "VYRTABLE"
//        8      4  kind of table (TableKind)
//       12      4  format version of that kind
//       16      8  number of payload bytes after the header
//       24      8  FNV-1a 64-bit checksum of the payload
//
// in the native byte order. A table file that is missing its header (written by an older
// version, or not by this program), empty, short, of another kind or version, or whose checksum
// disagrees is not used: the table is made again and the file replaced, with one line saying
// so. Changing what one kind of table holds therefore only needs its version raised.
//
// Table files are shared by every process of a run (and by runs that share a table directory).
// Each one is written under a temporary name in its own directory and renamed into place
// (WriteFileAtomically): a concurrent reader sees either no file or the whole file, never a
// half-written one. A missing table is made under a TableLock, so that one process makes it
// while the others that need it wait for its file and then read it.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "support/file_output.h"

// Value of TABLES3DDIR, or "./" when unset.
std::string TablesDirectory();
// Value of EDTDIR, or "./" when unset.
std::string DensityDirectory();

// Exclusive lock of one table file while a process makes it: an flock on "<path>.lock", which
// exists only while the lock is held or waited for. The constructor waits until no other process
// holds it. Not Held when the lock file cannot be created (a table directory that cannot be
// written; errno tells why), before any work is done.
class TableLock {
 public:
  explicit TableLock(const std::string& path);
  ~TableLock();
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

  bool Held() const { return fd_ >= 0; }

 private:
  std::string lockPath_;
  int fd_ = -1;
};

// What identifies the file at `path` as it stands (device, inode, size, modification time), so
// that a file renamed into place since is told apart; "" when there is none.
std::string FileStamp(const std::string& path);

// The directory of a table directory prefix (TABLES3DDIR or EDTDIR): the prefix itself when it
// ends with "/", else the directory part of it ("." when it has none).
std::string DirectoryOfPrefix(const std::string& prefix);
// Whether files can be made in the directory of a table directory prefix.
bool TableDirectoryWritable(const std::string& prefix);

enum class TableKind : std::uint32_t {
  ScatteringBinary = 1,  // "<L>el<Z1><Z2>_v<n>.lit" (version: kScatteringTableVersion)
  ScatteringText = 2,    // "<L>el<Z1><Z2>_v<n>.dat" (version: kScatteringTableVersion)
  Stopping = 3,          // "InelNonLocal<Z>_<S>_<I>_<RS0>.dat"
  LocalLoss = 4,         // "InelLocal_<Zs>_<Zl>.dat"
  Density3D = 5,         // "<name>.lit" under EDTDIR
};

// Format versions of the kinds whose version is not kept with their generator. Raise one when
// what its tables hold changes, so that files made by earlier builds are made again.
// Stopping 2: the stopping models with the CODATA 2018 Hartree per bohr, Bohr velocity and
// speed factor (version 1 tables hold values up to 4e-5 off).
constexpr std::uint32_t kStoppingTableVersion = 2;
constexpr std::uint32_t kLocalLossTableVersion = 1;
// Density 2: the list of the files a table was made from, with their checksums, after the grid.
constexpr std::uint32_t kDensityTableVersion = 2;

constexpr std::size_t kTableHeaderBytes = 32;

// FNV-1a 64-bit checksum of `size` bytes (the checksum of the table header).
std::uint64_t ContentChecksum(const void* data, std::size_t size);
// ContentChecksum of the whole content of the file `path`; false when it cannot be read.
bool FileChecksum(const std::string& path, std::uint64_t* checksum);

// Writes the header of a table of `kind` and `version` and then the payload pieces, through a
// temporary file. False (errno set) when the file cannot be written.
bool WriteTableFile(const std::string& path, TableKind kind, std::uint32_t version,
                    const std::vector<ByteRange>& payload);

enum class TableRead { Missing, Usable, Unusable };

// Reads the payload of the table file `path` into `payload` when its header is that of a table
// of `kind` and `version`, the payload is complete (and `expectedBytes` long, unless that is
// 0) and its checksum agrees: Usable. Missing: there is no such file. Unusable: any other file,
// reported on `report` by ReportUnusableTable (null: not reported).
TableRead ReadTableFile(const std::string& path, TableKind kind, std::uint32_t version,
                        std::size_t expectedBytes, std::vector<char>* payload,
                        std::ostream* report);

// Where a table kept in a table file came from (ReadOrMakeTable).
enum class TableOrigin {
  Read,      // its file, usable
  Made,      // made anew and saved to its file
  NotMade,   // no usable file, and nothing made to be saved: nothing written
  NotSaved,  // made anew, but its file could not be written (errno set)
};

// The one sequence of every table kept between runs in a table file: when `path` holds a usable
// table of `kind` and `version` (`expectedBytes` of payload, any length when 0), its payload goes
// to `use`, which takes the table from it (false: the payload does not hold the table after all,
// and `use` has said why). Otherwise, under the table's TableLock (and once more read first
// when another process has put a file there meanwhile), `make` makes the table and names the
// pieces to save, which are saved under `path` (false: there is nothing to save, as the table
// could not be made or is not to be kept, and nothing is written). Where no lock can be had (a
// directory that cannot be written) the table is made all the same, for this process to use,
// and its file is not saved (NotSaved). An unusable file is reported on `report` (null: not
// reported); the rest of what the user is told about it is the caller's, as each table says it
// in its own words.
TableOrigin ReadOrMakeTable(const std::string& path, TableKind kind, std::uint32_t version,
                            std::size_t expectedBytes,
                            const std::function<bool(const std::vector<char>& payload)>& use,
                            const std::function<bool(std::vector<ByteRange>* save)>& make,
                            std::ostream* report);

// ReadOrMakeTable of a table that is `bytes` bytes at `table`, read or saved as it stands;
// `make` fills it.
TableOrigin ReadOrMakeTable(const std::string& path, TableKind kind, std::uint32_t version,
                            void* table, std::size_t bytes, const std::function<void()>& make,
                            std::ostream* report);

// "# Table <path> is not usable (<reason>): it is made again" on `out`, flushed.
void ReportUnusableTable(std::ostream& out, const std::string& path, const std::string& reason);
