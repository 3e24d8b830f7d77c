#include "target/crystal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "input/target_description.h"
#include "support/file_output.h"
#include "support/physical_constants.h"

namespace {
constexpr double kDefaultLattice = 5.431;         // Si lattice parameter [Angstrom]
constexpr double kDegree = 0.017453292519943295;  // radians per degree
constexpr double kHalfCubeDiagonal = 0.8660254037844386;  // sqrt(3) / 2

double Clean(double v) {
  return std::fabs(v) < phys::kRoundOff ? 0.0 : v;
}

// Basis position reduced to the block's origin cell: fractions of 0.5 and more wrap to the
// negative side; the block's third axis runs opposite to the third fractional axis.
Vector3D ReducedBasisPosition(double x, double y, double z) {
  return {x - std::trunc(2.0 * x), y - std::trunc(2.0 * y), -(z - std::trunc(2.0 * z))};
}

double SiteDistance2(const LatticeSite& s) {
  return s.R.Norm2();
}
}  // namespace

Crystal::Crystal(double blockSize, double interactionRadius, const Vector3D& cell,
                 double defaultFlight, double window) {
  Configure(blockSize, interactionRadius, cell.x, cell.y, cell.z, defaultFlight, window);
  Block->Sites.Clear();
  SublatticeCount = -1;
  Nearest = LatticeSite(0, 0, 0.0, 0.0, 0.0, 0, 1.0);
}

void Crystal::Configure(double blockSize, double radius, double a, double b, double c,
                        double defaultFlight, double window) {
  ++Block->Revision;
  if (a == 0.0 && b == 0.0 && c == 0.0) a = b = c = kDefaultLattice;
  Cell = Vector3D(a, b, c);
  BlockSize = blockSize;
  Radius = radius;
  DefaultFlight = defaultFlight;
  Window = window;
  Radius2 = radius * radius;
  Radius2b = radius * radius;
  Block->Sites.Assign(Block->Neighbours[0]);
}

Result<int> Crystal::MakeIt1(double x, double y, double z, int latticeType, int species1,
                             int species2, double fraction1) {
  ++Block->Revision;
  ++SublatticeCount;
  if (SublatticeCount >= kMaxBasisAtoms) {
    std::ostringstream msg;
    msg << "# Error: Crystal::MakeIt1, Maximum number of lattice sites reached " << SublatticeCount
        << " " << kMaxBasisAtoms << "\n";
    return Error{401, msg.str()};
  }
  const int t = static_cast<int>(std::trunc(2.0 * BlockSize + 3.0)) / 2;
  Extent[0] = Extent[1] = Extent[2] = t;

  const Vector3D p = ReducedBasisPosition(x, y, z);
  List<LatticeSite>& sites = Block->Sites;
  auto add = [&](double sx, double sy, double sz) {
    sites.Add(LatticeSite(species1, SublatticeCount, sx, sy, sz, species2, fraction1));
  };
  for (int i = -t; i < t; ++i) {
    for (int j = -t; j < t; ++j) {
      for (int k = -t; k < t; ++k) {
        const double px = p.x + k, py = p.y + j, pz = p.z - i;
        add(px, py, pz);
        switch (latticeType) {
          case kBodyCentered:
            add(px + 0.5, py + 0.5, pz - 0.5);
            break;
          case kAEndCentered:
            add(px + 0.5, py + 0.5, pz);
            break;
          case kBEndCentered:
            add(px, py + 0.5, pz - 0.5);
            break;
          case kCEndCentered:
            add(px + 0.5, py, pz - 0.5);
            break;
          case kFaceCentered:
            add(px + 0.5, py + 0.5, pz);
            add(px, py + 0.5, pz - 0.5);
            add(px + 0.5, py, pz - 0.5);
            break;
          default:  // primitive, and any unknown code
            break;
        }
      }
    }
  }
  if (MaybeError error = sites.AllocationError()) return *error;
  return sites.Count();
}

int Crystal::MakeCell(double a, double b, double c, double alpha, double beta, double gamma) {
  ++Block->Revision;
  const double ca = std::cos(alpha * kDegree);
  const double cb = std::cos(beta * kDegree);
  const double cg = std::cos(gamma * kDegree);
  const double sg = std::sin(gamma * kDegree);
  const double u = (ca - cb * cg) / sg;

  // Fractional -> Cartesian: X = a x + b cos(g) y + c cos(b) z, Y = b sin(g) y + c u z,
  // Z = c sqrt(1 - cos(b)^2 - u^2) z.
  const double m00 = Clean(a), m01 = Clean(b * cg), m02 = Clean(c * cb);
  const double m11 = Clean(b * sg), m12 = Clean(c * u);
  const double m22 = Clean(c * std::sqrt(1.0 - cb * cb - u * u));

  for (LatticeSite& s : Block->Sites) {
    const Vector3D f = s.R;
    s.R = Vector3D(Clean(m00 * f.x + m01 * f.y + m02 * f.z), Clean(m11 * f.y + m12 * f.z),
                   Clean(m22 * f.z));
  }

  Volume = a * b * c * std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
  const double cells = 8.0 * Extent[0] * Extent[1] * Extent[2];
  const double n = Block->Sites.Count() / cells;  // atoms per cell
  const double r = std::exp(std::log(0.75 * Volume / (phys::kPi * n)) / 3.0);
  MeanRadius2 = r * r;
  Density = n / Volume * 1e24;
  SublatticeCount = -1;
  return Block->Sites.Count();
}

MaybeError Crystal::MakeNeighbors(double x, double y, double z) {
  ++SublatticeCount;
  if (SublatticeCount >= kMaxBasisAtoms) {
    return Error{401, "# Error: Crystal::MakeNeighbors, Maximum number of lattice sites reached\n"};
  }
  // Only the first basis atom's neighbourhood is used by the engine (working list, rotation
  // reference); the lists of the other basis atoms are left empty.
  if (SublatticeCount != 0) return {};

  // Every site within Radius of any point of the central cell is within Reach of its centre.
  const double reach = std::max({Cell.x, Cell.y, Cell.z}) * kHalfCubeDiagonal + Radius;
  const double reach2 = reach * reach;
  // Centre on the basis atom as generated in the block (wrapped position), so that the whole
  // neighbourhood lies inside the block whatever fraction the basis position was given with.
  const Vector3D f = ReducedBasisPosition(x, y, z);
  const Vector3D centre(f.x * Cell.x, f.y * Cell.y, f.z * Cell.z);

  List<LatticeSite>& list = Block->Neighbours[SublatticeCount];
  list.Clear();
  for (const LatticeSite& s : Block->Sites) {
    const Vector3D d = s.R - centre;
    if (d.Norm2() < reach2) {
      LatticeSite copy = s;
      copy.R = d;
      list.Add(copy);
    }
  }
  if (MaybeError error = list.AllocationError()) return error;
  list.SortBy(SiteDistance2, 1);
  return {};
}

Result<int> Crystal::ShowToXMol(const std::string& name, const List<Atom>& atoms,
                        const Matrix3& frame) const {
  std::ostringstream out;
  const int species = atoms.Count();
  out << Block->Sites.Count() << "\n\n";
  char line[64];
  for (const LatticeSite& s : Block->Sites) {
    const Vector3D t = frame * s.R + kZeroVector;  // adding +0 turns -0 into 0
    const char* symbol =
        (s.Species >= 1 && s.Species <= species) ? atoms.At(s.Species).Name : "X";
    std::snprintf(line, sizeof line, "%s %#10.6g %#10.6g %#10.6g\n", symbol, t.x, t.y, t.z);
    out << line;
  }
  if (MaybeError error = SaveResultFile(
          name, out.str(), "# Error: Crystal::ShowToXMol, Can not open the file ", 300))
    return *error;
  return Block->Sites.Count();
}

int Crystal::Rotate(const Matrix3& M) {
  ++Block->Revision;
  List<LatticeSite>::Node* ref = Block->Neighbours[0].Head();
  int n = 0;
  for (LatticeSite& s : Block->Sites) {
    if (ref == nullptr) break;
    s.R = M * ref->data.R;
    ref = ref->next;
    ++n;
  }
  return n;
}

int Crystal::Restore() {
  ++Block->Revision;
  List<LatticeSite>::Node* ref = Block->Neighbours[0].Head();
  int n = 0;
  for (LatticeSite& s : Block->Sites) {
    if (ref == nullptr) break;
    s.R = ref->data.R;
    ref = ref->next;
    ++n;
  }
  return n;
}
