#include "physics/electron_density.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "physics/table_files.h"
#include "support/physical_constants.h"
#include "support/vector3d.h"
#include "support/vector_clones.h"

// ---------------------------------------------------------------------------------------------
// Radial density

MaybeError EDT1D::ReadTable(const std::string& name) {
  const std::string path = DensityDirectory() + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{300, "\n# Error: EDT1D::ReadTable, File (1D) not found: " + path + "\n"};
  std::ostringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  const auto damaged = [&](int line, const std::string& what) {
    return Error{300, "\n# Error: EDT1D::ReadTable, " + path + " line " + std::to_string(line) +
                          ": " + what + "\n"};
  };

  // The rows are read whole before any is taken: a damaged file changes nothing.
  std::vector<double> radius, logRho;
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const char* p = line.c_str();
    char* end = nullptr;
    const double r = std::strtod(p, &end);
    const bool first = end != p;
    p = end;
    const double rho = std::strtod(p, &end);
    const bool second = end != p;
    const bool rest = std::string(end).find_first_not_of(" \t\r") != std::string::npos;
    if (!first || !second || rest || !std::isfinite(r) || !std::isfinite(rho)) {
      return damaged(number, QuotedLine(line) + " is not a row of two numbers \"r rho\"");
    }
    if (r < 0.0 || !(rho > 0.0)) {
      return damaged(number, QuotedLine(line) + ": r must be 0 or more and rho above 0");
    }
    if (radius.size() == static_cast<std::size_t>(kMaxRows)) {
      return damaged(number, "more than " + std::to_string(kMaxRows) + " rows");
    }
    // The lookup interpolates between rows 1..Last: their radii must rise.
    if (radius.size() >= 2 && !(r > radius.back())) {
      return damaged(number, "the radius does not rise (row " + std::to_string(radius.size()) +
                                 " of the table)");
    }
    radius.push_back(r);
    logRho.push_back(std::log(rho));
  }
  const int rows = static_cast<int>(radius.size());
  if (rows < 3)
    return Error{300, "\n# Error: EDT1D::ReadTable, " + std::to_string(rows) +
                          " usable rows (at least 3 needed) in " + path + "\n"};
  std::copy(radius.begin(), radius.end(), Radius);
  std::copy(logRho.begin(), logRho.end(), LogRho);
  Last = rows - 1;
  Name = name;
  Checksum = ContentChecksum(text.data(), text.size());
  return {};
}

double EDT1D::Density(double r) const {
  if (r <= 0.0 || Last < 2) return 0.0;
  // Bisection over rows 1..Last for the interval [lo - 1, lo] holding r.
  int lo = Last, hi = 1;
  while (lo - hi > 1) {
    const int mid = (lo + hi) / 2;
    if (r >= Radius[mid]) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  if (lo > Last) lo = Last;
  return std::exp(LogRho[lo - 1] + (r - Radius[lo - 1]) * (LogRho[lo] - LogRho[lo - 1]) /
                                       (Radius[lo] - Radius[lo - 1]));
}

// ---------------------------------------------------------------------------------------------
// 3D density

namespace {

bool ValidSide(double L) { return L > 0.0 && L <= 1e6; }
bool ValidCount(int n) { return n >= 2 && n <= EDT::kMaxPointsPerSide; }

bool ValidGeometry(double lx, double ly, double lz, int nx, int ny, int nz) {
  if (!ValidSide(lx) || !ValidSide(ly) || !ValidSide(lz)) return false;
  if (!ValidCount(nx) || !ValidCount(ny) || !ValidCount(nz)) return false;
  return static_cast<std::size_t>(nx) * ny * nz <= EDT::kMaxPoints;
}

std::string GeometryText(double lx, double ly, double lz, int nx, int ny, int nz) {
  char text[200];
  std::snprintf(text, sizeof text, "%g %d %g %d %g %d", lx, nx, ly, ny, lz, nz);
  return text;
}

// Skips one line (up to and including its newline); false at the end of the file.
bool SkipLine(std::FILE* f) {
  int c;
  while ((c = std::fgetc(f)) != EOF)
    if (c == '\n') return true;
  return false;
}

// The list of source files of a binary table: a 32-bit count, then per file its 64-bit checksum,
// a 32-bit name length and the name (native byte order).
std::string PackSources(const std::vector<DensitySource>& sources) {
  std::string packed;
  const auto put = [&packed](const void* data, std::size_t size) {
    packed.append(static_cast<const char*>(data), size);
  };
  const std::uint32_t count = static_cast<std::uint32_t>(sources.size());
  put(&count, sizeof count);
  for (const DensitySource& source : sources) {
    const std::uint32_t length = static_cast<std::uint32_t>(source.Name.size());
    put(&source.Checksum, sizeof source.Checksum);
    put(&length, sizeof length);
    put(source.Name.data(), length);
  }
  return packed;
}

// The list PackSources wrote, which must fill the `size` bytes at `data` exactly.
bool UnpackSources(const char* data, std::size_t size, std::vector<DensitySource>* sources) {
  constexpr std::uint32_t kLongestName = 4096;
  std::size_t at = 0;
  const auto get = [&](void* out, std::size_t bytes) {
    if (size - at < bytes) return false;
    std::memcpy(out, data + at, bytes);
    at += bytes;
    return true;
  };
  std::uint32_t count = 0;
  if (!get(&count, sizeof count)) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    DensitySource source;
    std::uint32_t length = 0;
    if (!get(&source.Checksum, sizeof source.Checksum) || !get(&length, sizeof length) ||
        length > kLongestName || size - at < length) {
      return false;
    }
    source.Name.assign(data + at, length);
    at += length;
    sources->push_back(std::move(source));
  }
  return at == size;
}

// The white-space separated words of a text file from where it stands, with the number of the
// line each is on.
class WordReader {
 public:
  explicit WordReader(std::FILE* f) : f_(f) {
    // The lines before the current position.
    const long at = std::ftell(f);
    std::rewind(f);
    for (long i = 0; i < at; ++i) line_ += std::fgetc(f) == '\n';
  }
  // The next word; false at the end of the file.
  bool Next(std::string* word) {
    int c;
    while ((c = std::fgetc(f_)) != EOF && std::isspace(c)) line_ += c == '\n';
    if (c == EOF) return false;
    wordLine_ = line_;
    word->clear();
    do {
      *word += static_cast<char>(c);
    } while ((c = std::fgetc(f_)) != EOF && !std::isspace(c));
    line_ += c == '\n';
    return true;
  }
  // Line of the last word read (from 1).
  int Line() const { return wordLine_; }

 private:
  std::FILE* f_;
  int line_ = 1;
  int wordLine_ = 1;
};

// Reads "Lx Nx Ly Ny Lz Nz" and the rest of that line.
bool ReadGeometry(std::FILE* f, double* l, int* n) {
  if (!SkipLine(f) || !SkipLine(f)) return false;
  if (std::fscanf(f, "%lf %d %lf %d %lf %d", &l[0], &n[0], &l[1], &n[1], &l[2], &n[2]) != 6)
    return false;
  SkipLine(f);
  return true;
}

}  // namespace

MaybeError EDT::Create(double lx, double ly, double lz, int nx, int ny, int nz) {
  if (!ValidGeometry(lx, ly, lz, nx, ny, nz))
    return Error{300, "# Error: EDT::Create, unusable density grid (" +
                          GeometryText(lx, ly, lz, nx, ny, nz) + ")\n"};
  Lx = lx;
  Ly = ly;
  Lz = lz;
  Nx = nx;
  Ny = ny;
  Nz = nz;
  const std::size_t points = static_cast<std::size_t>(nx) * ny * nz;
  Bytes = points * sizeof(double);
  StrideX = ny * nz;
  StrideY = nz;
  copyStale_ = true;
  Grid.clear();
  Grid.shrink_to_fit();
  try {
    Grid.assign(points, 0.0);
  } catch (const std::bad_alloc&) {
    return Error{302, std::string("# No memory: ") + std::strerror(errno) + "\n"};
  }
  return {};
}

Result<bool> EDT::UseBinaryTable(const std::string& binary, const std::vector<char>& payload,
                                  const MessageStreams& messages) {
  // The text header (the geometry), then the grid; a grid that does not match it gives way to
  // the text file, or to building the table anew.
  double l[3];
  int n[3];
  std::FILE* f = fmemopen(const_cast<char*>(payload.data()), payload.size(), "rb");
  const bool geometry = f != nullptr && ReadGeometry(f, l, n) &&
                        ValidGeometry(l[0], l[1], l[2], n[0], n[1], n[2]);
  const long start = geometry ? std::ftell(f) : 0;
  if (f != nullptr) std::fclose(f);
  const std::size_t points = geometry ? static_cast<std::size_t>(n[0]) * n[1] * n[2] : 0;
  if (!geometry || payload.size() - start < points * sizeof(double)) {
    ReportUnusableTable(messages.Out, binary, "its grid does not match its header");
    return false;
  }
  // The files the table was made from follow the grid; one that has changed since makes the
  // table out of date.
  std::vector<DensitySource> sources;
  const std::size_t listed = start + points * sizeof(double);
  if (!UnpackSources(payload.data() + listed, payload.size() - listed, &sources)) {
    ReportUnusableTable(messages.Out, binary, "its list of source files is damaged");
    return false;
  }
  for (const DensitySource& source : sources) {
    std::uint64_t now = 0;
    if (FileChecksum(DensityDirectory() + source.Name, &now) && now != source.Checksum) {
      ReportUnusableTable(messages.Out, binary,
                          source.Name + " has changed since the table was made from it");
      return false;
    }
  }
  if (MaybeError error = Create(l[0], l[1], l[2], n[0], n[1], n[2])) return *error;
  std::memcpy(Grid.data(), payload.data() + start, Bytes);
  Sources = std::move(sources);
  messages.Out << "# 3D binary density table read\n#\t(" << binary << ") " << Bytes << "/"
               << Bytes << "\n";
  return true;
}

Result<bool> EDT::ReadTextTable(const std::string& base, const MessageStreams& messages) {
  // No table in either form is no error: the caller makes it (and says so), as on a first run.
  std::FILE* f = std::fopen(base.c_str(), "r");
  if (f == nullptr) return false;
  double l[3];
  int n[3];
  if (!ReadGeometry(f, l, n) || !ValidGeometry(l[0], l[1], l[2], n[0], n[1], n[2])) {
    std::fclose(f);
    return Error{300, "# Error: EDT::ReadTable3D, unusable header in " + base + "\n"};
  }
  if (MaybeError error = Create(l[0], l[1], l[2], n[0], n[1], n[2])) {
    std::fclose(f);
    return *error;
  }
  // Each value is one white-space separated word, which must be a number; nothing may follow
  // the last one.
  const std::size_t points = Grid.size();
  WordReader words(f);
  std::size_t count = 0;
  std::string word;
  while (count < points && words.Next(&word)) {
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value)) {
      std::fclose(f);
      return Error{300, "# Error: EDT::ReadTable3D, " + base + " line " +
                            std::to_string(words.Line()) + ": " + QuotedLine(word) +
                            " is not a density value\n"};
    }
    Grid[count++] = value;
  }
  const bool more = words.Next(&word);
  const int line = words.Line();
  std::fclose(f);
  if (count < points)
    return Error{300, "# Error: EDT::ReadTable3D, " + base + " holds " + std::to_string(count) +
                          " of " + std::to_string(points) + " density values\n"};
  if (more)
    return Error{300, "# Error: EDT::ReadTable3D, " + base + " line " + std::to_string(line) +
                          ": more than the " + std::to_string(points) + " density values of "
                          "its grid\n"};
  messages.Out << "# 3D ASCII density table read\n\t(" << base << ")\n";
  return true;
}

Result<int> EDT::ReadTable3D(const std::string& name, int saveBinary,
                             const MessageStreams& messages) {
  const std::string base = DensityDirectory() + name;
  const std::string binary = base + ".lit";
  bool found = true;
  MaybeError failure;  // ends the reading at once
  std::string header, sources;
  const TableOrigin origin = ReadOrMakeTable(
      binary, TableKind::Density3D, kDensityTableVersion, 0,
      [&](const std::vector<char>& payload) {
        const Result<bool> used = UseBinaryTable(binary, payload, messages);
        failure = used.ErrorIfAny();
        return failure || used.Value();
      },
      [&](std::vector<ByteRange>* save) {
        const Result<bool> read = ReadTextTable(base, messages);
        failure = read.ErrorIfAny();
        found = !failure && read.Value();
        if (!found) return false;
        // The binary table is made from the text file.
        std::uint64_t checksum = 0;
        Sources.clear();
        if (FileChecksum(base, &checksum)) Sources.push_back({name, checksum});
        if (!saveBinary) return false;
        *save = StartSaving(binary, &header, &sources, messages.Out);
        return true;
      },
      &messages.Out);
  if (failure) return *failure;
  if (origin == TableOrigin::Made || origin == TableOrigin::NotSaved) {
    if (MaybeError error = ReportSaved(origin == TableOrigin::Made, base, messages.Out))
      return *error;
  }
  return found ? 0 : 1;
}

std::string EDT::BinaryHeader(const std::string& path) const {
  // The reader skips two lines and then reads the six numbers, so the path shown must not hold
  // a line end; the whole text and its NUL must fit before the final newline (byte 300).
  std::string shown;
  for (char c : path) shown += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
  char numbers[200];
  std::snprintf(numbers, sizeof numbers, "\n  LADO (A)   N_POINTS\n %f %d\n %f %d\n %f %d ", Lx,
                Nx, Ly, Ny, Lz, Nz);
  const std::string open = " EDT File ( ", close = " ) ";
  const std::size_t fixed = open.size() + close.size() + std::string(numbers).size();
  const std::size_t room = fixed + 2 < kHeaderBytes ? kHeaderBytes - 2 - fixed : 0;
  if (shown.size() > room) shown = room > 3 ? "..." + shown.substr(shown.size() - (room - 3)) : "";
  std::string header = open + shown + close + numbers;
  if (header.size() > kHeaderBytes - 2) header.resize(kHeaderBytes - 2);  // sides beyond 1e6 A
  header += '\0';
  header.resize(kHeaderBytes - 1, ' ');
  header += '\n';
  return header;
}

std::vector<ByteRange> EDT::StartSaving(const std::string& file, std::string* header,
                                        std::string* sources, std::ostream& out) const {
  out << "# Binary 3D density table";
  *header = BinaryHeader(file);
  *sources = PackSources(Sources);
  return {{header->data(), header->size()},
          {Grid.data(), Bytes},
          {sources->data(), sources->size()}};
}

MaybeError EDT::ReportSaved(bool written, const std::string& path, std::ostream& out) const {
  if (!written) return Error{301, "# Error: EDT::SaveBinTable3D, File not found: " + path + "\n"};
  out << " written (" << path << ".lit)\n";
  return {};
}

MaybeError EDT::SaveBinTable3D(const std::string& path, std::ostream& out) const {
  const std::string file = path + ".lit";
  std::string header, sources;
  return ReportSaved(WriteTableFile(file, TableKind::Density3D, kDensityTableVersion,
                                    StartSaving(file, &header, &sources, out)),
                     path, out);
}

namespace {

// Grid interval i (clamped to [0, N-2]) and fraction f of one coordinate; the cell of side L
// is centred on the origin and repeats periodically.
inline void Locate(double x, double L, int N, int* i, double* f) {
  const double s = x + 0.5 * L;
  const double t = s / L;
  double m = (s >= 0.0) ? L * (t - std::trunc(t)) : L - L * (std::trunc(t) - t);
  // s a negative multiple of L (or rounding of t just below an integer) would give m = L, the
  // far face of the cell: that point is the near face of the next cell, node 0.
  if (m >= L) m -= L;
  const double d = (m - 0.5 * L) * N / L;
  double id = std::trunc(d + N / 2);  // N / 2: integer division, floor(N/2)
  if (!(id >= 0.0)) id = 0.0;  // also catches NaN coordinates
  if (id > N - 2) id = N - 2;
  *i = static_cast<int>(id);
  *f = d + 0.5 * N - id;
}

// Trilinear interpolation at fractions (fx, fy, fz) of the cell whose corner (0, 0, 0) is p[0],
// in the order x, y, z. Corners without density (at most `empty`) take the largest of the
// eight, so the interpolation never dips towards zero next to an empty node; a grid known to
// have no such node skips that (kMayBeEmpty false).
template <bool kMayBeEmpty = true, typename Node>
inline double InterpolateCell(const Node* p, int strideX, int strideY, double fx, double fy,
                              double fz, double empty) {
  double c000 = p[0], c001 = p[1];
  double c010 = p[strideY], c011 = p[strideY + 1];
  double c100 = p[strideX], c101 = p[strideX + 1];
  double c110 = p[strideX + strideY], c111 = p[strideX + strideY + 1];
  if (kMayBeEmpty) {
    const double V = std::max({c000, c001, c010, c011, c100, c101, c110, c111});
    for (double* c : {&c000, &c001, &c010, &c011, &c100, &c101, &c110, &c111})
      if (*c <= empty) *c = V;
  }
  const double a00 = c000 + fx * (c100 - c000);
  const double a10 = c010 + fx * (c110 - c010);
  const double a0 = a00 + fy * (a10 - a00);
  const double a01 = c001 + fx * (c101 - c001);
  const double a11 = c011 + fx * (c111 - c011);
  const double a1 = a01 + fy * (a11 - a01);
  return a0 + fz * (a1 - a0);
}

}  // namespace

double EDT::Density(double x, double y, double z) const {
  if (Grid.empty()) return 1e-10;
  int i, j, k;
  double fx, fy, fz;
  Locate(x, Lx, Nx, &i, &fx);
  Locate(y, Ly, Ny, &j, &fy);
  Locate(z, Lz, Nz, &k, &fz);
  const double* p = Grid.data() + static_cast<std::size_t>(i) * StrideX +
                    static_cast<std::size_t>(j) * StrideY + k;
  const double result = InterpolateCell(p, StrideX, StrideY, fx, fy, fz, 1e-10);
  return result <= 0.0 ? 1e-10 : result;
}

// ---------------------------------------------------------------------------------------------
// One-electron radius

namespace {

constexpr double kThreeOverFourPi = 0.23873241460667102;
constexpr double kBohrPerAngstrom = phys::kBohrPerAngstrom;
constexpr double kEmptyDensity = 1e-10;  // [electrons/Angstrom^3]

// n^(-1/3) for a positive normal n without a library call (30 per step of the ion), from a
// first guess y within 4 %: twice y <- y (1 - r)^(-1/3) with the residual r = 1 - n y^3 (below
// 0.13 at first), the power by its series to r^3, which takes no division: the series leaves
// 35/243 r^4, below 4e-5 after the first pass and at rounding (1e-15) after the second.
inline double RefineInverseCubeRoot(double n, double y) {
  for (int k = 0; k < 2; ++k) {
    const double r = 1.0 - n * y * y * y;
    y *= 1.0 + r * (1.0 / 3.0 + r * (2.0 / 9.0 + r * (14.0 / 81.0)));
  }
  return y;
}

// The guess from the bit pattern of n, whose exponent and mantissa approximate
// 2^52 (log2 n + 1023 - 0.045).
inline double InverseCubeRoot(double n) {
  constexpr std::uint64_t kGuess = 0x553f09fc49d9b000;  // 2^52 (1023 - 0.0450466) 4 / 3
  std::uint64_t bits;
  std::memcpy(&bits, &n, sizeof bits);
  bits = kGuess - bits / 3;
  double y;
  std::memcpy(&y, &bits, sizeof y);
  return RefineInverseCubeRoot(n, y);
}

// The same guess from the single-precision pattern `bits` of n, 2^23 (log2 n + 127 - 0.045),
// which holds for a positive normal float: all in 32-bit lanes (the third taken in float, 1e-5
// off), so that a loop of them runs on vectors, four to a register.
inline double GuessFromFloat(std::uint32_t bits) {
  constexpr std::int32_t kGuess = 0x54a2fa8d;  // 2^23 (127 - 0.0450466) 4 / 3
  const std::int32_t guess =
      kGuess - static_cast<std::int32_t>(static_cast<float>(static_cast<std::int32_t>(bits)) *
                                         (1.0f / 3.0f));
  float y;
  std::memcpy(&y, &guess, sizeof y);
  return y;
}
// Whether the pattern is that of a positive normal float (exponent field 1 to 254, no sign).
constexpr std::uint32_t kSmallestNormalFloat = 0x00800000, kNormalFloats = 0x7f000000;
inline bool NormalFloat(std::uint32_t bits) { return bits - kSmallestNormalFloat < kNormalFloats; }

// rs [bohr] of density n [electrons/Angstrom^3].
const double kRadiusPerInverseCubeRoot = std::cbrt(kThreeOverFourPi) * kBohrPerAngstrom;
inline double RadiusOf(double n) { return kRadiusPerInverseCubeRoot * InverseCubeRoot(n); }
const double kEmptyRadius = RadiusOf(kEmptyDensity);
// A node without density, in the single-precision copy (rounding keeps the order of values).
constexpr double kEmptyNode = static_cast<float>(kEmptyDensity);

// Grid coordinate of x along one axis: node spacings from node 0 at -L/2, wrapped into [0, N).
// A point on the far face is the near face of the next cell (node 0), also when the product by
// 1/L rounds just below the whole number that the quotient would give.
constexpr double kFarFace = 1.0 - 1e-12;  // [cell sides]
inline double GridCoordinate(double x, double L, double inverseL, int N) {
  const double t = (x + 0.5 * L) * inverseL;
  const double w = t - std::floor(t);
  return w >= kFarFace ? 0.0 : w * N;
}

// Samples per chunk of a walk, and their numbers within it as doubles (no conversions). The
// passes over a chunk that run on vectors take all kChunk lanes, also where the last chunk of
// a walk holds fewer samples (the spare lanes hold harmless values), so that they have no
// remainder to finish one sample at a time.
constexpr int kChunk = 32;
constexpr std::array<double, kChunk> kSampleNumbers = [] {
  std::array<double, kChunk> numbers{};
  for (int c = 0; c < kChunk; ++c) numbers[c] = c;
  return numbers;
}();

// The passes over a chunk run on vectors, with a copy for AVX2 (VECTOR_CLONES): the same radii
// bit for bit.

// Interval (clamped to [0, N-2]) and fraction, by Locate's rule, of the grid coordinates
// g(c) >= 0 of the samples of a chunk along one axis, which may lie many periods beyond
// [0, N). The period is taken off by a conversion that truncates, of the number of periods
// raised by the far face's width, so that a point on or just below the far face (to 1e-12 of
// a side) comes out as node 0 (or 1e-12 of a node below it: interval 0, fraction -1e-12, as the
// single lookup makes it). The offset N / 2 - N / 2.0 (0, or -0.5 for odd N) keeps w + offset
// above -1, whose conversion is 0. Selections only on whole numbers, four to a vector.
template <typename Coordinate>
inline void LocateSamples(Coordinate g, int N, int interval[kChunk], double fraction[kChunk]) {
  const double n = N, inverseN = 1.0 / N, offset = N / 2 - 0.5 * N;
  const int last = N - 2;
  for (int c = 0; c < kChunk; ++c) {
    const double w = g(c) - n * static_cast<int>(g(c) * inverseN + (1.0 - kFarFace));
    const int i = std::min(static_cast<int>(w + offset), last);
    interval[c] = i;
    fraction[c] = w - i;
  }
}

// What a lookup needs of the single-precision copy: nodes per side, strides, and the fold (N / 2
// when the copy is folded, 0 when it is whole).
struct CopyLayout {
  int N[3];
  int half, strideX, strideY;
};

// Cells (offsets into the copy) and fractions of the samples of a chunk. Along axis a, sample c
// lies at grid coordinate g0[a] + c step[a] on a walk (own == nullptr), else at own[a][c]; all
// at or above 0. A folded copy: the cell moved by the translation that brings its x and y into
// the first half (half a cell along x and z, along y and z, or both: along x and y, z by a whole
// cell); a whole copy has half = 0, which moves nothing. (The conditions as masks of all bits,
// which keeps the loop on vectors.)
VECTOR_CLONES void LocateChunk(const CopyLayout& copy, const double g0[3], const double step[3],
                               const double (*own)[kChunk], int cell[kChunk],
                               double f[3][kChunk]) {
  int interval[3][kChunk];
  for (int a = 0; a < 3; ++a) {
    if (own == nullptr) {
      const double start = g0[a], s = step[a];
      LocateSamples([=](int c) { return start + kSampleNumbers[c] * s; }, copy.N[a], interval[a],
                    f[a]);
    } else {
      const double* g = own[a];
      LocateSamples([=](int c) { return g[c]; }, copy.N[a], interval[a], f[a]);
    }
  }
  const int half = copy.half, nz = copy.N[2], strideX = copy.strideX, strideY = copy.strideY;
  for (int c = 0; c < kChunk; ++c) {
    const int foldX = -(interval[0][c] >= half), foldY = -(interval[1][c] >= half);
    const int i = interval[0][c] - (foldX & half), j = interval[1][c] - (foldY & half);
    int k = interval[2][c] + ((foldX ^ foldY) & half);
    k -= -(k >= nz) & nz;
    cell[c] = i * strideX + j * strideY + k;
  }
}

// Densities at the first count samples of a chunk, each interpolated in its cell of the copy
// `nodes` (with the empty-corner rule when the copy may hold an empty node). The corners are
// read one by one: the copy for AVX2 gains only its shorter three-operand instructions.
VECTOR_CLONES void InterpolateChunk(const float* nodes, const CopyLayout& copy, bool mayBeEmpty,
                                    const int cell[kChunk], const double f[3][kChunk], int count,
                                    double density[kChunk]) {
  const int strideX = copy.strideX, strideY = copy.strideY;
  if (mayBeEmpty) {
    for (int c = 0; c < count; ++c)
      density[c] = InterpolateCell<true>(nodes + cell[c], strideX, strideY, f[0][c], f[1][c],
                                         f[2][c], kEmptyNode);
  } else {
    for (int c = 0; c < count; ++c)
      density[c] = InterpolateCell<false>(nodes + cell[c], strideX, strideY, f[0][c], f[1][c],
                                          f[2][c], kEmptyNode);
  }
}

// rs [bohr] of the interpolated densities n[c] [electrons/Angstrom^3] of a chunk into rs[c],
// c < count, with the floor of Density: all on vectors from the single-precision guess first,
// then, if a lane's density is no positive normal float (none at all, or beyond a crystal's by
// decades), those of the chunk again from the guess in double precision.
VECTOR_CLONES void RadiiOfInterpolated(const double n[kChunk], int count, double rs[]) {
  double radius[kChunk];
  std::uint32_t abnormal = 0;
  for (int c = 0; c < kChunk; ++c) {
    const float single = static_cast<float>(n[c]);
    std::uint32_t bits;
    std::memcpy(&bits, &single, sizeof bits);
    abnormal |= !NormalFloat(bits);
    radius[c] = kRadiusPerInverseCubeRoot * RefineInverseCubeRoot(n[c], GuessFromFloat(bits));
  }
  std::copy(radius, radius + count, rs);
  if (abnormal == 0) return;
  for (int c = 0; c < count; ++c) {
    const float single = static_cast<float>(n[c]);
    std::uint32_t bits;
    std::memcpy(&bits, &single, sizeof bits);
    if (!NormalFloat(bits)) rs[c] = n[c] <= 0.0 ? kEmptyRadius : RadiusOf(n[c]);
  }
}

}  // namespace

// Whether the grid repeats under the translations by half a cell along x and z and along y and
// z (which give the third, along x and y): a cube with an even count of nodes per side whose
// nodes equal their images to kImageAgreement. A grid summed over the finite neighbourhood of a
// diamond or zincblende cell misses a little of the density of the atoms beyond it, more at the
// cell's corners (up to 0.4 % there); a lattice without these translations differs by far more.
constexpr double kImageAgreement = 1e-2;  // relative

bool EDT::RepeatsUnderFaceCentredTranslations() const {
  if (Nx != Ny || Nx != Nz || Nx % 2 != 0 || Lx != Ly || Lx != Lz) return false;
  const int N = Nx, h = Nx / 2;
  const auto same = [](double a, double b) {
    return std::fabs(a - b) <= kImageAgreement * std::max(std::fabs(a), std::fabs(b));
  };
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j)
      for (int k = 0; k < N; ++k) {
        const double v = At(i, j, k);
        if (!same(v, At((i + h) % N, j, (k + h) % N)) ||
            !same(v, At(i, (j + h) % N, (k + h) % N)))
          return false;
      }
  return true;
}

void EDT::BuildSingleCopy() const {
  inverse_[0] = 1.0 / Lx;
  inverse_[1] = 1.0 / Ly;
  inverse_[2] = 1.0 / Lz;
  copyStale_ = false;
  anyEmpty_ = std::any_of(Grid.begin(), Grid.end(),
                          [](double v) { return static_cast<float>(v) <= kEmptyNode; });
  if (Grid.empty() || !RepeatsUnderFaceCentredTranslations()) {
    densities_.assign(Grid.begin(), Grid.end());
    half_ = 0;
    copyStrideX_ = StrideX;
    copyStrideY_ = StrideY;
    return;
  }
  // Nodes 0..h of x and y (a cell's far corner may be node h), 0..N of z (node N = node 0),
  // each the largest of its four images: a sum over a finite neighbourhood only falls short.
  const int N = Nx, h = Nx / 2;
  half_ = h;
  copyStrideY_ = N + 1;
  copyStrideX_ = (h + 1) * copyStrideY_;
  densities_.resize(static_cast<std::size_t>(h + 1) * copyStrideX_);
  for (int i = 0; i <= h; ++i)
    for (int j = 0; j <= h; ++j)
      for (int k = 0; k <= N; ++k)
        densities_[static_cast<std::size_t>(i) * copyStrideX_ + j * copyStrideY_ + k] =
            static_cast<float>(std::max({At(i, j, k % N), At((i + h) % N, j, (k + h) % N),
                                         At(i, (j + h) % N, (k + h) % N),
                                         At((i + h) % N, (j + h) % N, k % N)}));
}

double EDT::OneElectronRadius(double x, double y, double z) const {
  double rs;
  OneElectronRadii(Vector3D(x, y, z), Vector3D(), 1, &rs);
  return rs;
}

void EDT::OneElectronRadii(const Vector3D& start, const Vector3D& stride, int count,
                           double rs[]) const {
  if (copyStale_) BuildSingleCopy();
  if (densities_.empty() || !std::isfinite(start.Norm2() + stride.Norm2())) {
    // No table: the density floor; a point that is not a number: not a number.
    const double value = densities_.empty() ? kEmptyRadius : std::nan("");
    for (int n = 0; n < count; ++n) rs[n] = value;
    return;
  }
  const double x0[3] = {start.x, start.y, start.z}, dx[3] = {stride.x, stride.y, stride.z};
  const double L[3] = {Lx, Ly, Lz};
  const int N[3] = {Nx, Ny, Nz};
  double step[3];  // grid coordinate from one sample to the next
  bool walk = true;
  for (int a = 0; a < 3; ++a) {
    step[a] = dx[a] * inverse_[a] * N[a];
    walk = walk && std::fabs(step[a]) < N[a];
  }
  // Samples in chunks, each in passes: where each sample's cell lies, its four cache lines asked
  // for, the interpolations, then the radii. The cells of a segment lie apart in a grid of over
  // a megabyte, so most reads miss the cache; asked for together, the misses overlap instead of
  // following one another. Each chunk's first sample is located anew, the others walk from it
  // by the step (a chunk spans fewer than kChunk periods: the conversions stay in range).
  const CopyLayout copy{{Nx, Ny, Nz}, half_, copyStrideX_, copyStrideY_};
  double g0[3], own[3][kChunk], f[3][kChunk], density[kChunk];
  std::fill(density, density + kChunk, 1.0);  // spare lanes: any positive normal density
  int cell[kChunk];
  for (int first = 0; first < count; first += kChunk) {
    const int chunk = std::min(kChunk, count - first);
    for (int a = 0; a < 3; ++a) {
      if (walk) {  // from the first sample moved by kChunk periods, so that all lie above 0
        g0[a] = GridCoordinate(x0[a] + dx[a] * first, L[a], inverse_[a], N[a]) + kChunk * N[a];
      } else {  // strides of a cell or more: each sample located anew
        for (int c = 0; c < kChunk; ++c)
          own[a][c] = GridCoordinate(x0[a] + dx[a] * (first + c), L[a], inverse_[a], N[a]);
      }
    }
    LocateChunk(copy, g0, step, walk ? nullptr : own, cell, f);
    for (int c = 0; c < chunk; ++c) {
      const float* p = densities_.data() + cell[c];
      __builtin_prefetch(p);
      __builtin_prefetch(p + copyStrideY_);
      __builtin_prefetch(p + copyStrideX_);
      __builtin_prefetch(p + copyStrideX_ + copyStrideY_);
    }
    InterpolateChunk(densities_.data(), copy, anyEmpty_, cell, f, chunk, density);
    RadiiOfInterpolated(density, chunk, rs + first);
  }
}
