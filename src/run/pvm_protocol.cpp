#include "run/pvm_protocol.h"

#include <cstdio>

#include <pvm3.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr int kGridParameters = 7;
static_assert(sizeof(int) == sizeof(std::int32_t), "cells travel as PVM ints");

// libpvm's pack calls take non-const pointers; packing only reads them.
template <typename T>
T* Mutable(const T* p) {
  return const_cast<T*>(p);
}

void PackByte(std::uint8_t value) {
  char c = static_cast<char>(value);
  pvm_pkbyte(&c, 1, 1);
}

bool UnpackByte(std::uint8_t* value) {
  char c = 0;
  if (pvm_upkbyte(&c, 1, 1) < 0) return false;
  *value = static_cast<std::uint8_t>(c);
  return true;
}

bool FiniteRange(const float (&range)[3]) {
  for (float v : range) {
    if (!std::isfinite(v)) return false;
  }
  return range[2] > 0.0f;
}

// Cell count of a message: 0 .. the number of cells of the grid.
bool UnpackCellCount(int* count) {
  return pvm_upkint(count, 1, 1) >= 0 && *count >= 0 &&
         *count <= static_cast<int>(kDamageCells);
}

bool InGrid(std::int32_t cell) {
  return cell >= 0 && static_cast<std::size_t>(cell) < kDamageCells;
}

}  // namespace

int MessageEncoding(const std::vector<int>& dataSignatures) {
  for (int signature : dataSignatures) {
    if (signature != dataSignatures.front()) return PvmDataDefault;
  }
  return PvmDataRaw;
}

int VirtualMachineEncoding() {
  int hosts = 0, architectures = 0;
  pvmhostinfo* info = nullptr;
  if (pvm_config(&hosts, &architectures, &info) < 0 || info == nullptr) return PvmDataDefault;
  std::vector<int> signatures;
  for (int i = 0; i < hosts; ++i) signatures.push_back(info[i].hi_dsig);
  return MessageEncoding(signatures);
}

void PackStart(const StartMessage& m) {
  int seeds[2] = {m.Seed1, m.Seed2};
  pvm_pkint(seeds, 2, 1);
  pvm_pkint(Mutable(&m.SimulationIndex), 1, 1);
  pvm_pkint(Mutable(&m.Encoding), 1, 1);
}

bool UnpackStart(StartMessage* m) {
  int seeds[2] = {0, 0};
  int index = 0, encoding = 0;
  if (pvm_upkint(seeds, 2, 1) < 0 || pvm_upkint(&index, 1, 1) < 0) return false;
  if (pvm_upkint(&encoding, 1, 1) < 0) return false;
  if (encoding != PvmDataDefault && encoding != PvmDataRaw) return false;
  m->Seed1 = seeds[0];
  m->Seed2 = seeds[1];
  m->SimulationIndex = index;
  m->Encoding = encoding;
  return true;
}

void PackParticle(const Particle& p) {
  PackByte(p.Species);
  PackByte(p.Sublattice);
  double r[3] = {p.R.x, p.R.y, p.R.z};
  pvm_pkdouble(r, 3, 1);
  PackByte(p.Species1);
  PackByte(p.Species2);
  double motion[13] = {p.Fraction1, p.Abs.x, p.Abs.y, p.Abs.z, p.Org.x,  p.Org.y, p.Org.z,
                       p.Dir.x,     p.Dir.y, p.Dir.z, p.Energy, p.Ghi,   p.ImpactParameter};
  pvm_pkdouble(motion, 13, 1);
  pvm_pkdouble(Mutable(&p.ReservedLoss), 1, 1);
  pvm_pkint(Mutable(&p.Status), 1, 1);
  short splits[2] = {p.DepthSplits, p.EnergySplits};
  pvm_pkshort(splits, 2, 1);
  pvm_pkdouble(Mutable(&p.Weight), 1, 1);
  pvm_pkdouble(Mutable(&p.PathLength), 1, 1);
  unsigned long counts[2] = {p.Collisions, p.FreeFlights};
  pvm_pkulong(counts, 2, 1);
  double times[4] = {p.TimeRef, p.Time, p.MeanLateral, p.MaxLateral};
  pvm_pkdouble(times, 4, 1);
}

bool UnpackParticle(Particle* p) {
  double r[3], motion[13], times[4];
  short splits[2];
  unsigned long counts[2];
  if (!UnpackByte(&p->Species) || !UnpackByte(&p->Sublattice)) return false;
  if (pvm_upkdouble(r, 3, 1) < 0) return false;
  if (!UnpackByte(&p->Species1) || !UnpackByte(&p->Species2)) return false;
  if (pvm_upkdouble(motion, 13, 1) < 0) return false;
  if (pvm_upkdouble(&p->ReservedLoss, 1, 1) < 0) return false;
  if (pvm_upkint(&p->Status, 1, 1) < 0) return false;
  if (pvm_upkshort(splits, 2, 1) < 0) return false;
  if (pvm_upkdouble(&p->Weight, 1, 1) < 0) return false;
  if (pvm_upkdouble(&p->PathLength, 1, 1) < 0) return false;
  if (pvm_upkulong(counts, 2, 1) < 0) return false;
  if (pvm_upkdouble(times, 4, 1) < 0) return false;
  p->R = Vector3D(r[0], r[1], r[2]);
  p->Fraction1 = motion[0];
  p->Abs = Vector3D(motion[1], motion[2], motion[3]);
  p->Org = Vector3D(motion[4], motion[5], motion[6]);
  p->Dir = Vector3D(motion[7], motion[8], motion[9]);
  p->Energy = motion[10];
  p->Ghi = motion[11];
  p->ImpactParameter = motion[12];
  p->DepthSplits = splits[0];
  p->EnergySplits = splits[1];
  p->Collisions = static_cast<std::uint32_t>(counts[0]);
  p->FreeFlights = static_cast<std::uint32_t>(counts[1]);
  p->TimeRef = times[0];
  p->Time = times[1];
  p->MeanLateral = times[2];
  p->MaxLateral = times[3];
  return true;
}

void PackParticles(const List<Particle>& particles) {
  int n = particles.Count();
  pvm_pkint(&n, 1, 1);
  for (const Particle& p : particles) PackParticle(p);
}

bool UnpackParticles(std::vector<Particle>* particles) {
  particles->clear();
  int n = 0;
  if (pvm_upkint(&n, 1, 1) < 0 || n < 0 || n > kMaxParticlesPerIon) return false;
  Particle p;
  for (int i = 0; i < n; ++i) {
    if (!UnpackParticle(&p)) return false;
    particles->push_back(p);
  }
  return true;
}

void PackGrid(const Grid3D& g) {
  float parameters[kGridParameters] = {g.ZMin, g.ZMax, g.DZ, g.HalfY, g.HalfZ, g.WY, g.WZ};
  pvm_pkfloat(parameters, kGridParameters, 1);
  pvm_pkfloat(Mutable(g.Data.data()), static_cast<int>(kDamageCells), 1);
}

bool UnpackGrid(Grid3D* g) {
  float parameters[kGridParameters];
  if (pvm_upkfloat(parameters, kGridParameters, 1) < 0) return false;
  for (float v : parameters) {
    if (!std::isfinite(v)) return false;
  }
  if (!(parameters[2] > 0.0f)) return false;
  g->Data.resize(kDamageCells);
  if (pvm_upkfloat(g->Data.data(), static_cast<int>(kDamageCells), 1) < 0) return false;
  g->ZMin = parameters[0];
  g->ZMax = parameters[1];
  g->DZ = parameters[2];
  g->HalfY = parameters[3];
  g->HalfZ = parameters[4];
  g->WY = parameters[5];
  g->WZ = parameters[6];
  return true;
}

void PackHistogramBlocks(const Hist (&h)[kHistogramSlots]) {
  for (const Hist& entry : h) {
    pvm_pkint(Mutable(&entry.Zones), 1, 1);
    pvm_pkdouble(Mutable(entry.SplitDepth), kMaxSplitDepths, 1);
    pvm_pkdouble(Mutable(&entry.DepthMax), 1, 1);
    pvm_pkdouble(Mutable(&entry.DepthMin), 1, 1);
  }
}

bool UnpackHistogramBlocks(Hist (&h)[kHistogramSlots]) {
  for (Hist& entry : h) {
    int zones = 0;
    double depths[kMaxSplitDepths];
    double depthMax = 0.0, depthMin = 0.0;
    if (pvm_upkint(&zones, 1, 1) < 0 || zones < 0 || zones > kMaxSplitDepths) return false;
    if (pvm_upkdouble(depths, kMaxSplitDepths, 1) < 0) return false;
    if (pvm_upkdouble(&depthMax, 1, 1) < 0 || pvm_upkdouble(&depthMin, 1, 1) < 0) return false;
    entry.Zones = zones;
    for (int i = 0; i < kMaxSplitDepths; ++i) entry.SplitDepth[i] = depths[i];
    entry.DepthMax = depthMax;
    entry.DepthMin = depthMin;
  }
  return true;
}

void PackTouchedBox(const double (&box)[4]) { pvm_pkdouble(Mutable(box), 4, 1); }

bool UnpackTouchedBox(double (&box)[4]) { return pvm_upkdouble(box, 4, 1) >= 0; }

void PackStatistics(const IonStatistics& s) {
  pvm_pkint(Mutable(&s.Reorientations), 1, 1);
  pvm_pkdouble(Mutable(&s.TotalPartners), 1, 1);
  pvm_pkint(Mutable(&s.RepeatedPartners), 1, 1);
}

bool UnpackStatistics(IonStatistics* s) {
  IonStatistics read;
  if (pvm_upkint(&read.Reorientations, 1, 1) < 0) return false;
  if (pvm_upkdouble(&read.TotalPartners, 1, 1) < 0) return false;
  if (pvm_upkint(&read.RepeatedPartners, 1, 1) < 0) return false;
  *s = read;
  return true;
}

void PackDamageMaps(const DamageMaps& maps) {
  float range[3] = {maps.ZMin, maps.ZMax, maps.DZ};
  pvm_pkfloat(range, 3, 1);
  int count = static_cast<int>(maps.Cells.size());
  pvm_pkint(&count, 1, 1);
  pvm_pkint(Mutable(maps.Cells.data()), count, 1);
  pvm_pkfloat(Mutable(maps.Factor.data()), count, 1);
  pvm_pkfloat(Mutable(maps.Increment.data()), count, 1);
}

bool UnpackDamageMaps(DamageMaps* maps) {
  float range[3];
  int count = 0;
  if (pvm_upkfloat(range, 3, 1) < 0 || !FiniteRange(range)) return false;
  if (!UnpackCellCount(&count)) return false;
  maps->Cells.resize(static_cast<std::size_t>(count));
  maps->Factor.resize(static_cast<std::size_t>(count));
  maps->Increment.resize(static_cast<std::size_t>(count));
  if (pvm_upkint(maps->Cells.data(), count, 1) < 0) return false;
  if (pvm_upkfloat(maps->Factor.data(), count, 1) < 0) return false;
  if (pvm_upkfloat(maps->Increment.data(), count, 1) < 0) return false;
  std::int32_t previous = -1;
  for (std::int32_t cell : maps->Cells) {
    if (!InGrid(cell) || cell <= previous) return false;
    previous = cell;
  }
  maps->ZMin = range[0];
  maps->ZMax = range[1];
  maps->DZ = range[2];
  return true;
}

void PackIonReport(const List<Particle>& finished, const IonStatistics& statistics,
                   const double (&box)[4], const DamageMaps& maps) {
  PackParticles(finished);
  PackStatistics(statistics);
  PackTouchedBox(box);
  PackDamageMaps(maps);
}

bool UnpackIonReport(IonReport* report) {
  return UnpackParticles(&report->Particles) && UnpackStatistics(&report->Statistics) &&
         UnpackTouchedBox(report->TouchedBox) && UnpackDamageMaps(&report->Maps);
}

void PackUpdate(const Hist (*blocks)[kHistogramSlots], const DefectsChanges& changes,
                const Grid3D& defects) {
  int withBlocks = blocks != nullptr ? 1 : 0;
  pvm_pkint(&withBlocks, 1, 1);
  if (blocks != nullptr) PackHistogramBlocks(*blocks);
  if (changes.Whole) {
    int whole = kWholeGrid;
    pvm_pkint(&whole, 1, 1);
    PackGrid(defects);
    return;
  }
  int count = static_cast<int>(changes.Cells.size());
  pvm_pkint(&count, 1, 1);
  pvm_pkint(Mutable(changes.Cells.data()), count, 1);
  pvm_pkfloat(Mutable(changes.Values.data()), count, 1);
}

bool UnpackUpdate(Hist (&h)[kHistogramSlots], Grid3D* wholeGrid, DefectsChanges* changes) {
  int withBlocks = 0, count = 0;
  if (pvm_upkint(&withBlocks, 1, 1) < 0 || (withBlocks != 0 && withBlocks != 1)) return false;
  if (withBlocks == 1 && !UnpackHistogramBlocks(h)) return false;
  if (pvm_upkint(&count, 1, 1) < 0) return false;
  changes->Cells.clear();
  changes->Values.clear();
  changes->Whole = count == kWholeGrid;
  if (changes->Whole) return UnpackGrid(wholeGrid);
  if (count < 0 || count > static_cast<int>(kDamageCells)) return false;
  changes->Cells.resize(static_cast<std::size_t>(count));
  changes->Values.resize(static_cast<std::size_t>(count));
  if (pvm_upkint(changes->Cells.data(), count, 1) < 0) return false;
  if (pvm_upkfloat(changes->Values.data(), count, 1) < 0) return false;
  for (std::int32_t cell : changes->Cells) {
    if (!InGrid(cell)) return false;
  }
  return true;
}

int SendStart(int tid, const StartMessage& m) {
  pvm_initsend(m.Encoding);
  PackStart(m);
  return pvm_send(tid, kTagStart);
}

int SendUpdate(int tid, int encoding, const Hist (*blocks)[kHistogramSlots],
               const DefectsChanges& changes, const Grid3D& defects) {
  pvm_initsend(encoding);
  PackUpdate(blocks, changes, defects);
  return pvm_send(tid, kTagUpdate);
}

int SendIonReport(int tid, int encoding, const List<Particle>& finished,
                  const IonStatistics& statistics, const double (&box)[4],
                  const DamageMaps& maps) {
  pvm_initsend(encoding);
  PackIonReport(finished, statistics, box, maps);
  return pvm_send(tid, kTagIonReport);
}

int SendStop(int tid) {
  pvm_initsend(PvmDataDefault);
  return pvm_send(tid, kTagStop);
}

int SendBufferBytes() {
  int bytes = 0, tag = 0, tid = 0;
  if (pvm_bufinfo(pvm_getsbuf(), &bytes, &tag, &tid) < 0) return 0;
  return bytes;
}
