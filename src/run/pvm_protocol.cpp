#include "run/pvm_protocol.h"

#include <cstdio>

#include <pvm3.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr int kGridParameters = 7;
static_assert(sizeof(int) == sizeof(std::int32_t), "cells travel as PVM ints");

void PackByte(MessageWriter& out, std::uint8_t value) {
  char c = static_cast<char>(value);
  out.Bytes(&c, 1);
}

bool UnpackByte(MessageReader& in, std::uint8_t* value) {
  char c = 0;
  if (!in.Bytes(&c, 1)) return false;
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
bool UnpackCellCount(MessageReader& in, int* count) {
  return in.Ints(count, 1) && *count >= 0 &&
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

void PackStart(MessageWriter& out, const StartMessage& m) {
  int seeds[2] = {m.Seed1, m.Seed2};
  out.Ints(seeds, 2);
  out.Ints(&m.SimulationIndex, 1);
  out.Ints(&m.Encoding, 1);
}

bool UnpackStart(MessageReader& in, StartMessage* m) {
  int seeds[2] = {0, 0};
  int index = 0, encoding = 0;
  if (!in.Ints(seeds, 2) || !in.Ints(&index, 1)) return false;
  if (!in.Ints(&encoding, 1)) return false;
  if (encoding != PvmDataDefault && encoding != PvmDataRaw) return false;
  m->Seed1 = seeds[0];
  m->Seed2 = seeds[1];
  m->SimulationIndex = index;
  m->Encoding = encoding;
  return true;
}

void PackParticle(MessageWriter& out, const Particle& p) {
  PackByte(out, p.Species);
  PackByte(out, p.Sublattice);
  double r[3] = {p.R.x, p.R.y, p.R.z};
  out.Doubles(r, 3);
  PackByte(out, p.Species1);
  PackByte(out, p.Species2);
  double motion[13] = {p.Fraction1, p.Abs.x, p.Abs.y, p.Abs.z, p.Org.x,  p.Org.y, p.Org.z,
                       p.Dir.x,     p.Dir.y, p.Dir.z, p.Energy, p.Ghi,   p.ImpactParameter};
  out.Doubles(motion, 13);
  out.Doubles(&p.ReservedLoss, 1);
  out.Ints(&p.Status, 1);
  short splits[2] = {p.DepthSplits, p.EnergySplits};
  out.Shorts(splits, 2);
  out.Doubles(&p.Weight, 1);
  out.Doubles(&p.PathLength, 1);
  unsigned long counts[2] = {p.Collisions, p.FreeFlights};
  out.ULongs(counts, 2);
  double times[4] = {p.TimeRef, p.Time, p.MeanLateral, p.MaxLateral};
  out.Doubles(times, 4);
}

bool UnpackParticle(MessageReader& in, Particle* p) {
  double r[3], motion[13], times[4];
  short splits[2];
  unsigned long counts[2];
  if (!UnpackByte(in, &p->Species) || !UnpackByte(in, &p->Sublattice)) return false;
  if (!in.Doubles(r, 3)) return false;
  if (!UnpackByte(in, &p->Species1) || !UnpackByte(in, &p->Species2)) return false;
  if (!in.Doubles(motion, 13)) return false;
  if (!in.Doubles(&p->ReservedLoss, 1)) return false;
  if (!in.Ints(&p->Status, 1)) return false;
  if (!in.Shorts(splits, 2)) return false;
  if (!in.Doubles(&p->Weight, 1)) return false;
  if (!in.Doubles(&p->PathLength, 1)) return false;
  if (!in.ULongs(counts, 2)) return false;
  if (!in.Doubles(times, 4)) return false;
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

void PackParticles(MessageWriter& out, const List<Particle>& particles) {
  int n = particles.Count();
  out.Ints(&n, 1);
  for (const Particle& p : particles) PackParticle(out, p);
}

bool UnpackParticles(MessageReader& in, std::vector<Particle>* particles) {
  particles->clear();
  int n = 0;
  if (!in.Ints(&n, 1) || n < 0 || n > kMaxParticlesPerIon) return false;
  Particle p;
  for (int i = 0; i < n; ++i) {
    if (!UnpackParticle(in, &p)) return false;
    particles->push_back(p);
  }
  return true;
}

void PackGrid(MessageWriter& out, const Grid3D& g) {
  float parameters[kGridParameters] = {g.ZMin, g.ZMax, g.DZ, g.HalfY, g.HalfZ, g.WY, g.WZ};
  out.Floats(parameters, kGridParameters);
  out.Floats(g.Data.data(), static_cast<int>(kDamageCells));
}

bool UnpackGrid(MessageReader& in, Grid3D* g) {
  float parameters[kGridParameters];
  if (!in.Floats(parameters, kGridParameters)) return false;
  for (float v : parameters) {
    if (!std::isfinite(v)) return false;
  }
  if (!(parameters[2] > 0.0f)) return false;
  g->Data.resize(kDamageCells);
  if (!in.Floats(g->Data.data(), static_cast<int>(kDamageCells))) return false;
  g->ZMin = parameters[0];
  g->ZMax = parameters[1];
  g->DZ = parameters[2];
  g->HalfY = parameters[3];
  g->HalfZ = parameters[4];
  g->WY = parameters[5];
  g->WZ = parameters[6];
  return true;
}

void PackHistogramBlocks(MessageWriter& out, const Hist (&h)[kHistogramSlots]) {
  for (const Hist& entry : h) {
    out.Ints(&entry.Zones, 1);
    out.Doubles(entry.SplitDepth, kMaxSplitDepths);
    out.Doubles(&entry.DepthMax, 1);
    out.Doubles(&entry.DepthMin, 1);
  }
}

bool UnpackHistogramBlocks(MessageReader& in, Hist (&h)[kHistogramSlots]) {
  for (Hist& entry : h) {
    int zones = 0;
    double depths[kMaxSplitDepths];
    double depthMax = 0.0, depthMin = 0.0;
    if (!in.Ints(&zones, 1) || zones < 0 || zones > kMaxSplitDepths) return false;
    if (!in.Doubles(depths, kMaxSplitDepths)) return false;
    if (!in.Doubles(&depthMax, 1) || !in.Doubles(&depthMin, 1)) return false;
    entry.Zones = zones;
    for (int i = 0; i < kMaxSplitDepths; ++i) entry.SplitDepth[i] = depths[i];
    entry.DepthMax = depthMax;
    entry.DepthMin = depthMin;
  }
  return true;
}

void PackTouchedBox(MessageWriter& out, const double (&box)[4]) { out.Doubles(box, 4); }

bool UnpackTouchedBox(MessageReader& in, double (&box)[4]) { return in.Doubles(box, 4); }

void PackStatistics(MessageWriter& out, const IonStatistics& s) {
  out.Ints(&s.Reorientations, 1);
  out.Doubles(&s.TotalPartners, 1);
  out.Ints(&s.RepeatedPartners, 1);
}

bool UnpackStatistics(MessageReader& in, IonStatistics* s) {
  IonStatistics read;
  if (!in.Ints(&read.Reorientations, 1)) return false;
  if (!in.Doubles(&read.TotalPartners, 1)) return false;
  if (!in.Ints(&read.RepeatedPartners, 1)) return false;
  *s = read;
  return true;
}

void PackDamageMaps(MessageWriter& out, const DamageMaps& maps) {
  float range[3] = {maps.ZMin, maps.ZMax, maps.DZ};
  out.Floats(range, 3);
  int count = static_cast<int>(maps.Cells.size());
  out.Ints(&count, 1);
  out.Ints(maps.Cells.data(), count);
  out.Floats(maps.Factor.data(), count);
  out.Floats(maps.Increment.data(), count);
}

bool UnpackDamageMaps(MessageReader& in, DamageMaps* maps) {
  float range[3];
  int count = 0;
  if (!in.Floats(range, 3) || !FiniteRange(range)) return false;
  if (!UnpackCellCount(in, &count)) return false;
  maps->Cells.resize(static_cast<std::size_t>(count));
  maps->Factor.resize(static_cast<std::size_t>(count));
  maps->Increment.resize(static_cast<std::size_t>(count));
  if (!in.Ints(maps->Cells.data(), count)) return false;
  if (!in.Floats(maps->Factor.data(), count)) return false;
  if (!in.Floats(maps->Increment.data(), count)) return false;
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

void PackIonReport(MessageWriter& out, const List<Particle>& finished,
                   const IonStatistics& statistics,
                   const double (&box)[4], const DamageMaps& maps) {
  PackParticles(out, finished);
  PackStatistics(out, statistics);
  PackTouchedBox(out, box);
  PackDamageMaps(out, maps);
}

bool UnpackIonReport(MessageReader& in, IonReport* report) {
  return UnpackParticles(in, &report->Particles) && UnpackStatistics(in, &report->Statistics) &&
         UnpackTouchedBox(in, report->TouchedBox) && UnpackDamageMaps(in, &report->Maps);
}

void PackUpdate(MessageWriter& out, const Hist (*blocks)[kHistogramSlots],
                const DefectsChanges& changes,
                const Grid3D& defects) {
  int withBlocks = blocks != nullptr ? 1 : 0;
  out.Ints(&withBlocks, 1);
  if (blocks != nullptr) PackHistogramBlocks(out, *blocks);
  if (changes.Whole) {
    int whole = kWholeGrid;
    out.Ints(&whole, 1);
    PackGrid(out, defects);
    return;
  }
  int count = static_cast<int>(changes.Cells.size());
  out.Ints(&count, 1);
  out.Ints(changes.Cells.data(), count);
  out.Floats(changes.Values.data(), count);
}

bool UnpackUpdate(MessageReader& in, Hist (&h)[kHistogramSlots], Grid3D* wholeGrid,
                  DefectsChanges* changes) {
  int withBlocks = 0, count = 0;
  if (!in.Ints(&withBlocks, 1) || (withBlocks != 0 && withBlocks != 1)) return false;
  if (withBlocks == 1 && !UnpackHistogramBlocks(in, h)) return false;
  if (!in.Ints(&count, 1)) return false;
  changes->Cells.clear();
  changes->Values.clear();
  changes->Whole = count == kWholeGrid;
  if (changes->Whole) return UnpackGrid(in, wholeGrid);
  if (count < 0 || count > static_cast<int>(kDamageCells)) return false;
  changes->Cells.resize(static_cast<std::size_t>(count));
  changes->Values.resize(static_cast<std::size_t>(count));
  if (!in.Ints(changes->Cells.data(), count)) return false;
  if (!in.Floats(changes->Values.data(), count)) return false;
  for (std::int32_t cell : changes->Cells) {
    if (!InGrid(cell)) return false;
  }
  return true;
}

// The same through PVM's active buffers.
void PackStart(const StartMessage& m) {
  PvmWriter out;
  PackStart(out, m);
}
bool UnpackStart(StartMessage* m) {
  PvmReader in;
  return UnpackStart(in, m);
}
void PackParticle(const Particle& p) {
  PvmWriter out;
  PackParticle(out, p);
}
bool UnpackParticle(Particle* p) {
  PvmReader in;
  return UnpackParticle(in, p);
}
void PackParticles(const List<Particle>& particles) {
  PvmWriter out;
  PackParticles(out, particles);
}
bool UnpackParticles(std::vector<Particle>* particles) {
  PvmReader in;
  return UnpackParticles(in, particles);
}
void PackGrid(const Grid3D& g) {
  PvmWriter out;
  PackGrid(out, g);
}
bool UnpackGrid(Grid3D* g) {
  PvmReader in;
  return UnpackGrid(in, g);
}
void PackHistogramBlocks(const Hist (&h)[kHistogramSlots]) {
  PvmWriter out;
  PackHistogramBlocks(out, h);
}
bool UnpackHistogramBlocks(Hist (&h)[kHistogramSlots]) {
  PvmReader in;
  return UnpackHistogramBlocks(in, h);
}
void PackTouchedBox(const double (&box)[4]) {
  PvmWriter out;
  PackTouchedBox(out, box);
}
bool UnpackTouchedBox(double (&box)[4]) {
  PvmReader in;
  return UnpackTouchedBox(in, box);
}
void PackStatistics(const IonStatistics& s) {
  PvmWriter out;
  PackStatistics(out, s);
}
bool UnpackStatistics(IonStatistics* s) {
  PvmReader in;
  return UnpackStatistics(in, s);
}
void PackDamageMaps(const DamageMaps& maps) {
  PvmWriter out;
  PackDamageMaps(out, maps);
}
bool UnpackDamageMaps(DamageMaps* maps) {
  PvmReader in;
  return UnpackDamageMaps(in, maps);
}
void PackIonReport(const List<Particle>& finished, const IonStatistics& statistics,
                   const double (&box)[4], const DamageMaps& maps) {
  PvmWriter out;
  PackIonReport(out, finished, statistics, box, maps);
}
bool UnpackIonReport(IonReport* report) {
  PvmReader in;
  return UnpackIonReport(in, report);
}
void PackUpdate(const Hist (*blocks)[kHistogramSlots], const DefectsChanges& changes,
                const Grid3D& defects) {
  PvmWriter out;
  PackUpdate(out, blocks, changes, defects);
}
bool UnpackUpdate(Hist (&h)[kHistogramSlots], Grid3D* wholeGrid, DefectsChanges* changes) {
  PvmReader in;
  return UnpackUpdate(in, h, wholeGrid, changes);
}

int SendStart(int tid, const StartMessage& m) {
  pvm_initsend(m.Encoding);
  PvmWriter out;
  PackStart(out, m);
  return pvm_send(tid, kTagStart);
}

int SendUpdate(int tid, int encoding, const Hist (*blocks)[kHistogramSlots],
               const DefectsChanges& changes, const Grid3D& defects) {
  pvm_initsend(encoding);
  PvmWriter out;
  PackUpdate(out, blocks, changes, defects);
  return pvm_send(tid, kTagUpdate);
}

int SendIonReport(int tid, int encoding, const List<Particle>& finished,
                  const IonStatistics& statistics, const double (&box)[4],
                  const DamageMaps& maps) {
  pvm_initsend(encoding);
  PvmWriter out;
  PackIonReport(out, finished, statistics, box, maps);
  return pvm_send(tid, kTagIonReport);
}

int SendBufferBytes() {
  int bytes = 0, tag = 0, tid = 0;
  if (pvm_bufinfo(pvm_getsbuf(), &bytes, &tag, &tid) < 0) return 0;
  return bytes;
}
