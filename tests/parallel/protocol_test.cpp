// Messages of the parallel run through a real PVM buffer: each message is sent by the test
// process to itself and read back, once with the program's own unpack functions and once item by
// item in the documented order and widths with the bare PVM calls (and the other way round), so
// that an item packed out of order or with another type shows up. Every test runs in both
// encodings, the portable one and the raw one.

#include <cstdio>

#include <pvm3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <iostream>
#include <string>
#include <vector>

#include "damage/damage3d.h"
#include "parallel/pvm_test_support.h"
#include "results/histogram.h"
#include "run/pvm_protocol.h"

namespace {

class ProtocolTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pvmtest::DaemonRunning());
    me_ = pvmtest::EnrolTestProcess();
    ASSERT_GT(me_, 0);
  }
  // Starts a message in the encoding under test.
  static void Start() { pvm_initsend(GetParam()); }
  // Waits for the next message to this process from itself and returns its tag.
  int NextTag() {
    const int buffer = pvm_recv(me_, -1);
    if (buffer <= 0) return -1;
    int bytes = 0, tag = 0, sender = 0;
    pvm_bufinfo(buffer, &bytes, &tag, &sender);
    return tag;
  }
  // Sends the active send buffer to this process and makes it the active receive buffer.
  void Loop(int tag) {
    ASSERT_GE(pvm_send(me_, tag), 0);
    ASSERT_GT(pvm_recv(me_, tag), 0);
  }
  int me_ = 0;
};

Particle DistinctParticle() {
  Particle p;
  p.Species = 255;
  p.Sublattice = 7;
  p.R = Vector3D(1.25, -2.5e-3, 3.0e7);
  p.Species1 = 3;
  p.Species2 = 200;
  p.Fraction1 = 0.3125;
  p.Abs = Vector3D(-4.0, 5.5, 6.0e-9);
  p.Org = Vector3D(7.0, -8.125, 9.0);
  p.Dir = Vector3D(0.6, -0.8, 1e-300);
  p.Energy = 12345.678901234567;
  p.Ghi = 0.0078125;
  p.ImpactParameter = 1.0 / 3.0;
  p.ReservedLoss = -0.5;
  p.Status = kIonNotFollowed;
  p.DepthSplits = 19;
  p.EnergySplits = -32768;
  p.Weight = 6.103515625e-05;
  p.PathLength = 98765.4321;
  p.Collisions = 4294967295u;
  p.FreeFlights = 123456789u;
  p.TimeRef = 1e-15;
  p.Time = 2.5e-13;
  p.MeanLateral = 3.75;
  p.MaxLateral = std::numeric_limits<double>::max();
  return p;
}

void ExpectSameParticle(const Particle& a, const Particle& b) {
  EXPECT_EQ(a.Species, b.Species);
  EXPECT_EQ(a.Sublattice, b.Sublattice);
  EXPECT_EQ(a.R, b.R);
  EXPECT_EQ(a.Species1, b.Species1);
  EXPECT_EQ(a.Species2, b.Species2);
  EXPECT_EQ(a.Fraction1, b.Fraction1);
  EXPECT_EQ(a.Abs, b.Abs);
  EXPECT_EQ(a.Org, b.Org);
  EXPECT_EQ(a.Dir, b.Dir);
  EXPECT_EQ(a.Energy, b.Energy);
  EXPECT_EQ(a.Ghi, b.Ghi);
  EXPECT_EQ(a.ImpactParameter, b.ImpactParameter);
  EXPECT_EQ(a.ReservedLoss, b.ReservedLoss);
  EXPECT_EQ(a.Status, b.Status);
  EXPECT_EQ(a.DepthSplits, b.DepthSplits);
  EXPECT_EQ(a.EnergySplits, b.EnergySplits);
  EXPECT_EQ(a.Weight, b.Weight);
  EXPECT_EQ(a.PathLength, b.PathLength);
  EXPECT_EQ(a.Collisions, b.Collisions);
  EXPECT_EQ(a.FreeFlights, b.FreeFlights);
  EXPECT_EQ(a.TimeRef, b.TimeRef);
  EXPECT_EQ(a.Time, b.Time);
  EXPECT_EQ(a.MeanLateral, b.MeanLateral);
  EXPECT_EQ(a.MaxLateral, b.MaxLateral);
}

// The record in the documented order, one PVM call per item.
void PackParticleByHand(const Particle& p) {
  char b = static_cast<char>(p.Species);
  pvm_pkbyte(&b, 1, 1);
  b = static_cast<char>(p.Sublattice);
  pvm_pkbyte(&b, 1, 1);
  double r[3] = {p.R.x, p.R.y, p.R.z};
  pvm_pkdouble(r, 3, 1);
  b = static_cast<char>(p.Species1);
  pvm_pkbyte(&b, 1, 1);
  b = static_cast<char>(p.Species2);
  pvm_pkbyte(&b, 1, 1);
  double d13[13] = {p.Fraction1, p.Abs.x, p.Abs.y, p.Abs.z, p.Org.x, p.Org.y, p.Org.z,
                    p.Dir.x, p.Dir.y, p.Dir.z, p.Energy, p.Ghi, p.ImpactParameter};
  pvm_pkdouble(d13, 13, 1);
  double loss = p.ReservedLoss;
  pvm_pkdouble(&loss, 1, 1);
  int status = p.Status;
  pvm_pkint(&status, 1, 1);
  short splits[2] = {p.DepthSplits, p.EnergySplits};
  pvm_pkshort(splits, 2, 1);
  double w = p.Weight, path = p.PathLength;
  pvm_pkdouble(&w, 1, 1);
  pvm_pkdouble(&path, 1, 1);
  unsigned long counts[2] = {p.Collisions, p.FreeFlights};
  pvm_pkulong(counts, 2, 1);
  double t4[4] = {p.TimeRef, p.Time, p.MeanLateral, p.MaxLateral};
  pvm_pkdouble(t4, 4, 1);
}

Particle UnpackParticleByHand() {
  Particle p;
  char b = 0;
  pvm_upkbyte(&b, 1, 1);
  p.Species = static_cast<std::uint8_t>(b);
  pvm_upkbyte(&b, 1, 1);
  p.Sublattice = static_cast<std::uint8_t>(b);
  double r[3];
  pvm_upkdouble(r, 3, 1);
  p.R = Vector3D(r[0], r[1], r[2]);
  pvm_upkbyte(&b, 1, 1);
  p.Species1 = static_cast<std::uint8_t>(b);
  pvm_upkbyte(&b, 1, 1);
  p.Species2 = static_cast<std::uint8_t>(b);
  double d[13];
  pvm_upkdouble(d, 13, 1);
  p.Fraction1 = d[0];
  p.Abs = Vector3D(d[1], d[2], d[3]);
  p.Org = Vector3D(d[4], d[5], d[6]);
  p.Dir = Vector3D(d[7], d[8], d[9]);
  p.Energy = d[10];
  p.Ghi = d[11];
  p.ImpactParameter = d[12];
  pvm_upkdouble(&p.ReservedLoss, 1, 1);
  pvm_upkint(&p.Status, 1, 1);
  short s[2];
  pvm_upkshort(s, 2, 1);
  p.DepthSplits = s[0];
  p.EnergySplits = s[1];
  pvm_upkdouble(&p.Weight, 1, 1);
  pvm_upkdouble(&p.PathLength, 1, 1);
  unsigned long c[2];
  pvm_upkulong(c, 2, 1);
  p.Collisions = static_cast<std::uint32_t>(c[0]);
  p.FreeFlights = static_cast<std::uint32_t>(c[1]);
  double t[4];
  pvm_upkdouble(t, 4, 1);
  p.TimeRef = t[0];
  p.Time = t[1];
  p.MeanLateral = t[2];
  p.MaxLateral = t[3];
  return p;
}

TEST_P(ProtocolTest, ParticleRecordFieldByFieldInTheDocumentedOrder) {
  const Particle sent = DistinctParticle();

  Start();
  PackParticle(sent);
  Loop(kTagIonReport);
  ExpectSameParticle(UnpackParticleByHand(), sent);
  int extra = 0;
  EXPECT_LT(pvm_upkint(&extra, 1, 1), 0) << "the record is longer than documented";

  Start();
  PackParticleByHand(sent);
  Loop(kTagIonReport);
  Particle got;
  ASSERT_TRUE(UnpackParticle(&got));
  ExpectSameParticle(got, sent);
}

TEST_P(ProtocolTest, ParticleListKeepsOrderAndRefusesShortMessages) {
  List<Particle> list;
  for (int i = 0; i < 3; ++i) {
    Particle p = DistinctParticle();
    p.Status = kBackScattered + i;
    p.Weight = 0.5 * (i + 1);
    list.Add(p);
  }
  Start();
  PackParticles(list);
  Loop(kTagIonReport);
  int n = 0;
  ASSERT_GE(pvm_upkint(&n, 1, 1), 0);
  ASSERT_EQ(n, 3);
  for (const Particle& p : list) ExpectSameParticle(UnpackParticleByHand(), p);

  Start();
  PackParticles(list);
  Loop(kTagIonReport);
  std::vector<Particle> got;
  ASSERT_TRUE(UnpackParticles(&got));
  ASSERT_EQ(got.size(), 3u);
  int i = 0;
  for (const Particle& p : list) ExpectSameParticle(got[i++], p);

  // A count larger than the records that follow, and a negative count.
  for (int count : {5, -1}) {
    Start();
    pvm_pkint(&count, 1, 1);
    PackParticle(DistinctParticle());
    Loop(kTagIonReport);
    EXPECT_FALSE(UnpackParticles(&got)) << count;
  }
}

TEST_P(ProtocolTest, DamageGridParametersThenCells) {
  Grid3D sent;
  sent.SetGeometry(0.0f, 1234.5f, 31.0f, 17.0f);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (float& v : sent.Data) v = u(rng);

  Start();
  PackGrid(sent);
  Loop(kTagUpdate);
  float parameters[7];
  ASSERT_GE(pvm_upkfloat(parameters, 7, 1), 0);
  const float expected[7] = {sent.ZMin, sent.ZMax, sent.DZ, sent.HalfY, sent.HalfZ, sent.WY, sent.WZ};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(parameters[k], expected[k]) << k;
  std::vector<float> cells(kDamageCells);
  ASSERT_GE(pvm_upkfloat(cells.data(), static_cast<int>(kDamageCells), 1), 0);
  EXPECT_EQ(cells, sent.Data);

  Start();
  PackGrid(sent);
  Loop(kTagUpdate);
  Grid3D got;
  ASSERT_TRUE(UnpackGrid(&got));
  EXPECT_EQ(got.Data, sent.Data);
  EXPECT_EQ(got.ZMax, sent.ZMax);
  EXPECT_EQ(got.DZ, sent.DZ);
  EXPECT_EQ(got.HalfY, sent.HalfY);
  EXPECT_EQ(got.HalfZ, sent.HalfZ);
  EXPECT_EQ(got.WY, sent.WY);
  EXPECT_EQ(got.WZ, sent.WZ);

  // A grid without depth cells, or a grid cut short, is refused and leaves the target alone.
  Grid3D bad = sent;
  bad.DZ = 0.0f;
  Start();
  PackGrid(bad);
  Loop(kTagUpdate);
  Grid3D kept;
  EXPECT_FALSE(UnpackGrid(&kept));
  EXPECT_EQ(kept.DZ, 10.0f);
  Start();
  pvm_pkfloat(parameters, 7, 1);
  pvm_pkfloat(cells.data(), 100, 1);
  Loop(kTagUpdate);
  EXPECT_FALSE(UnpackGrid(&kept));
}

TEST_P(ProtocolTest, HistogramBlocksForEntriesZeroToNine) {
  Hist sent[kHistogramSlots];
  for (int h = 0; h < kHistogramSlots; ++h) {
    sent[h].Zones = h * 2;
    for (int k = 0; k < kMaxSplitDepths; ++k) sent[h].SplitDepth[k] = 100.0 * h + k + 0.25;
    sent[h].DepthMax = 1000.0 + h;
    sent[h].DepthMin = -1.0 - h;
  }
  Start();
  PackHistogramBlocks(sent);
  Loop(kTagUpdate);
  for (int h = 0; h < kHistogramSlots; ++h) {
    int zones = -1;
    double depths[kMaxSplitDepths], depthMax = 0.0, depthMin = 0.0;
    ASSERT_GE(pvm_upkint(&zones, 1, 1), 0);
    ASSERT_GE(pvm_upkdouble(depths, kMaxSplitDepths, 1), 0);
    ASSERT_GE(pvm_upkdouble(&depthMax, 1, 1), 0);
    ASSERT_GE(pvm_upkdouble(&depthMin, 1, 1), 0);
    EXPECT_EQ(zones, sent[h].Zones);
    for (int k = 0; k < kMaxSplitDepths; ++k) EXPECT_EQ(depths[k], sent[h].SplitDepth[k]);
    EXPECT_EQ(depthMax, sent[h].DepthMax);
    EXPECT_EQ(depthMin, sent[h].DepthMin);
  }

  Start();
  PackHistogramBlocks(sent);
  Loop(kTagUpdate);
  Hist got[kHistogramSlots];
  got[3].Ions.Add(HistEntry{1.0, 2.0, 3.0});  // the entries are not part of the message
  ASSERT_TRUE(UnpackHistogramBlocks(got));
  for (int h = 0; h < kHistogramSlots; ++h) {
    EXPECT_EQ(got[h].Zones, sent[h].Zones);
    for (int k = 0; k < kMaxSplitDepths; ++k) EXPECT_EQ(got[h].SplitDepth[k], sent[h].SplitDepth[k]);
    EXPECT_EQ(got[h].DepthMax, sent[h].DepthMax);
    EXPECT_EQ(got[h].DepthMin, sent[h].DepthMin);
  }
  EXPECT_EQ(got[3].Ions.Count(), 1u);

  // More split depths than a histogram holds would overrun SplitDepth in the slave.
  sent[5].Zones = kMaxSplitDepths + 1;
  Start();
  PackHistogramBlocks(sent);
  Loop(kTagUpdate);
  EXPECT_FALSE(UnpackHistogramBlocks(got));
}

TEST_P(ProtocolTest, StartTouchedBoxAndStatistics) {
  const StartMessage start{29999, 17, 3, GetParam()};
  Start();
  PackStart(start);
  Loop(kTagStart);
  int seeds[2], index = -1, encoding = -1;
  ASSERT_GE(pvm_upkint(seeds, 2, 1), 0);
  ASSERT_GE(pvm_upkint(&index, 1, 1), 0);
  ASSERT_GE(pvm_upkint(&encoding, 1, 1), 0);
  EXPECT_EQ(seeds[0], 29999);
  EXPECT_EQ(seeds[1], 17);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(encoding, GetParam());
  ASSERT_GE(SendStart(me_, start), 0);
  ASSERT_GT(pvm_recv(me_, kTagStart), 0);
  StartMessage got;
  ASSERT_TRUE(UnpackStart(&got));
  EXPECT_EQ(got.Seed1, 29999);
  EXPECT_EQ(got.Seed2, 17);
  EXPECT_EQ(got.SimulationIndex, 3);
  EXPECT_EQ(got.Encoding, GetParam());
  // An encoding that PVM does not have for a message to the master.
  Start();
  PackStart(StartMessage{1, 2, 0, 7});
  Loop(kTagStart);
  EXPECT_FALSE(UnpackStart(&got));

  const double box[4] = {3.0, 18.0, -1.5, 21.0};
  Start();
  PackTouchedBox(box);
  Loop(kTagIonReport);
  double raw[4];
  ASSERT_GE(pvm_upkdouble(raw, 4, 1), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(raw[k], box[k]);

  const IonStatistics statistics{7, 12345.5, 42};
  Start();
  PackStatistics(statistics);
  Loop(kTagIonReport);
  IonStatistics s;
  ASSERT_TRUE(UnpackStatistics(&s));
  EXPECT_EQ(s.Reorientations, 7);
  EXPECT_EQ(s.TotalPartners, 12345.5);
  EXPECT_EQ(s.RepeatedPartners, 42);
}

DamageMaps SomeMaps() {
  DamageMaps maps;
  maps.ZMin = 0.0f;
  maps.ZMax = 1510.0f;
  maps.DZ = 15.1f;
  maps.Add(3, 0.875f, 1e-4f);
  maps.Add(441, 0.5f, 2e-3f);
  maps.Add(static_cast<std::int32_t>(kDamageCells) - 1, 1.0f, 0.0f);
  return maps;
}

TEST_P(ProtocolTest, DamageMapsInTheDocumentedOrderAndRefusals) {
  const DamageMaps sent = SomeMaps();
  Start();
  PackDamageMaps(sent);
  Loop(kTagIonReport);
  float range[3];
  int count = 0, cells[3];
  float factors[3], increments[3];
  ASSERT_GE(pvm_upkfloat(range, 3, 1), 0);
  ASSERT_GE(pvm_upkint(&count, 1, 1), 0);
  ASSERT_EQ(count, 3);
  ASSERT_GE(pvm_upkint(cells, 3, 1), 0);
  ASSERT_GE(pvm_upkfloat(factors, 3, 1), 0);
  ASSERT_GE(pvm_upkfloat(increments, 3, 1), 0);
  EXPECT_EQ(range[1], 1510.0f);
  EXPECT_EQ(range[2], 15.1f);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(cells[k], sent.Cells[k]);
    EXPECT_EQ(factors[k], sent.Factor[k]);
    EXPECT_EQ(increments[k], sent.Increment[k]);
  }

  Start();
  PackDamageMaps(sent);
  Loop(kTagIonReport);
  DamageMaps got;
  ASSERT_TRUE(UnpackDamageMaps(&got));
  EXPECT_EQ(got.Cells, sent.Cells);
  EXPECT_EQ(got.Factor, sent.Factor);
  EXPECT_EQ(got.Increment, sent.Increment);
  EXPECT_EQ(got.ZMax, sent.ZMax);
  EXPECT_EQ(got.DZ, sent.DZ);

  // What no slave sends: cells out of order, twice, outside the grid; no depth cells; more cells
  // than the grid holds; a message cut short.
  struct Bad {
    const char* What;
    DamageMaps Maps;
  };
  std::vector<Bad> bad;
  for (const char* what : {"out of order", "twice", "outside", "negative", "no depth cells"}) {
    bad.push_back({what, sent});
  }
  std::swap(bad[0].Maps.Cells[0], bad[0].Maps.Cells[1]);
  bad[1].Maps.Cells[1] = bad[1].Maps.Cells[0];
  bad[2].Maps.Cells[2] = static_cast<std::int32_t>(kDamageCells);
  bad[3].Maps.Cells[0] = -1;
  bad[4].Maps.DZ = 0.0f;
  for (const Bad& b : bad) {
    Start();
    PackDamageMaps(b.Maps);
    Loop(kTagIonReport);
    EXPECT_FALSE(UnpackDamageMaps(&got)) << b.What;
  }
  for (int n : {static_cast<int>(kDamageCells) + 1, 5}) {
    Start();
    pvm_pkfloat(range, 3, 1);
    pvm_pkint(&n, 1, 1);
    pvm_pkint(cells, 3, 1);
    Loop(kTagIonReport);
    EXPECT_FALSE(UnpackDamageMaps(&got)) << n;
  }
}

// The slave's report of one ion is one message: particles, counters, TouchedBox, damage maps.
TEST_P(ProtocolTest, IonReportIsOneMessage) {
  List<Particle> finished;
  finished.Add(DistinctParticle());
  finished.Add(DistinctParticle());
  const double box[4] = {4.0, 16.0, 2.0, 19.0};
  ASSERT_GE(SendIonReport(me_, GetParam(), finished, IonStatistics{1, 2.0, 3}, box, SomeMaps()),
            0);
  constexpr int kTagMarker = 77;  // sent next: PVM keeps the order of one sender's messages
  Start();
  ASSERT_GE(pvm_send(me_, kTagMarker), 0);
  ASSERT_EQ(NextTag(), kTagIonReport);
  IonReport report;
  ASSERT_TRUE(UnpackIonReport(&report));
  ASSERT_EQ(report.Particles.size(), 2u);
  ExpectSameParticle(report.Particles[1], DistinctParticle());
  EXPECT_EQ(report.Statistics.RepeatedPartners, 3);
  EXPECT_EQ(report.TouchedBox[3], 19.0);
  EXPECT_EQ(report.Maps.Cells, SomeMaps().Cells);
  EXPECT_EQ(report.Maps.Increment, SomeMaps().Increment);
  int extra = 0;
  EXPECT_LT(pvm_upkint(&extra, 1, 1), 0) << "the report is longer than documented";
  EXPECT_EQ(NextTag(), kTagMarker) << "more than one message";
}

// The master's update: split depths only when asked, then changed cells or the whole grid.
TEST_P(ProtocolTest, UpdateWithChangedCellsOrTheWholeGrid) {
  Hist blocks[kHistogramSlots];
  blocks[1].Zones = 2;
  blocks[1].SplitDepth[1] = 345.5;
  Grid3D defects;
  defects.SetGeometry(0.0f, 1200.0f, 31.0f, 31.0f);
  for (std::size_t i = 0; i < kDamageCells; ++i) defects.Data[i] = 1e-6f * static_cast<float>(i);
  DefectsChanges changes;
  changes.Cells = {44099, 12, 400};
  changes.Values = {1.5f, 2.5f, 3.5f};

  // Without split depths, three cells: item by item.
  ASSERT_GE(SendUpdate(me_, GetParam(), nullptr, changes, defects), 0);
  ASSERT_GT(pvm_recv(me_, kTagUpdate), 0);
  int withBlocks = -1, count = 0, cells[3];
  float values[3];
  ASSERT_GE(pvm_upkint(&withBlocks, 1, 1), 0);
  ASSERT_GE(pvm_upkint(&count, 1, 1), 0);
  ASSERT_GE(pvm_upkint(cells, 3, 1), 0);
  ASSERT_GE(pvm_upkfloat(values, 3, 1), 0);
  EXPECT_EQ(withBlocks, 0);
  EXPECT_EQ(count, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(cells[k], changes.Cells[k]);
    EXPECT_EQ(values[k], changes.Values[k]);
  }

  // With split depths, and then with the whole grid.
  Hist got[kHistogramSlots];
  Grid3D whole;
  DefectsChanges read;
  ASSERT_GE(SendUpdate(me_, GetParam(), &blocks, changes, defects), 0);
  ASSERT_GT(pvm_recv(me_, kTagUpdate), 0);
  ASSERT_TRUE(UnpackUpdate(got, &whole, &read));
  EXPECT_EQ(got[1].Zones, 2);
  EXPECT_EQ(got[1].SplitDepth[1], 345.5);
  EXPECT_FALSE(read.Whole);
  EXPECT_EQ(read.Cells, changes.Cells);
  EXPECT_EQ(read.Values, changes.Values);
  EXPECT_EQ(whole.ZMax, 1000.0f) << "the grid is not part of this update";

  changes.Whole = true;
  got[1].Zones = 0;
  ASSERT_GE(SendUpdate(me_, GetParam(), nullptr, changes, defects), 0);
  ASSERT_GT(pvm_recv(me_, kTagUpdate), 0);
  ASSERT_TRUE(UnpackUpdate(got, &whole, &read));
  EXPECT_EQ(got[1].Zones, 0) << "no split depths in this update";
  EXPECT_TRUE(read.Whole);
  EXPECT_TRUE(read.Cells.empty());
  EXPECT_EQ(whole.Data, defects.Data);
  EXPECT_EQ(whole.ZMax, 1200.0f);
  EXPECT_EQ(whole.WY, defects.WY);

  // A cell outside the grid is refused.
  changes.Whole = false;
  changes.Cells[1] = static_cast<std::int32_t>(kDamageCells);
  ASSERT_GE(SendUpdate(me_, GetParam(), nullptr, changes, defects), 0);
  ASSERT_GT(pvm_recv(me_, kTagUpdate), 0);
  EXPECT_FALSE(UnpackUpdate(got, &whole, &read));
}

// A worker's ions sent through the daemon as sparse maps and merged by the master give, bit for
// bit, the grid and defect counts of merging the worker's whole Factor and Increment grids; one
// ion grows the depth range.
TEST_P(ProtocolTest, SparseMapsThroughPvmMergeLikeTheFullGrids) {
  Damage3D worker, sparse, full;
  for (Damage3D* d : {&worker, &sparse, &full}) {
    d->Initialize(4.0, 2, 0.06, 0.8, 4.99e-3, 0.15, 15.0, 5.431, 5.431, 0, "", std::cout);
  }
  worker.Worker = true;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> depth(0.0, 400.0), lateral(-6.0, 6.0);
  const List<Particle> none;
  const double box[4] = {21, 0, 21, 0};
  DamageMaps maps;
  for (int ion = 0; ion < 6; ++ion) {
    for (int k = 0; k < 60; ++k) {
      const double x = (ion == 3 && k == 30) ? 1234.0 : depth(rng);
      worker.AddDamage(Vector3D(x, lateral(rng), lateral(rng)), 0.0, 'B', 1.0);
    }
    full.Factor = worker.Factor;
    full.Increment = worker.Increment;
    full.IonDefects = 0.0;
    full.MergeWorkerDamage();

    worker.TakeWorkerMaps(sparse.Defects, &maps);
    ASSERT_GE(SendIonReport(me_, GetParam(), none, IonStatistics{}, box, maps), 0);
    ASSERT_GT(pvm_recv(me_, kTagIonReport), 0);
    IonReport report;
    ASSERT_TRUE(UnpackIonReport(&report));
    sparse.IonDefects = 0.0;
    sparse.LoadWorkerMaps(report.Maps);
    sparse.MergeIonMaps();
    ASSERT_EQ(sparse.Defects.ZMax, full.Defects.ZMax) << ion;
    ASSERT_EQ(std::memcmp(sparse.Defects.Data.data(), full.Defects.Data.data(),
                          kDamageCells * sizeof(float)),
              0)
        << ion;
    ASSERT_EQ(std::memcmp(&sparse.IonDefects, &full.IonDefects, sizeof(double)), 0) << ion;
    ASSERT_GT(full.IonDefects, 0.0);
    // The worker continues from the master's grid.
    worker.Defects = sparse.Defects;
    worker.ResetIonMaps();
  }
  EXPECT_GT(sparse.Defects.ZMax, 1234.0f);
}

INSTANTIATE_TEST_SUITE_P(Encodings, ProtocolTest, ::testing::Values(PvmDataDefault, PvmDataRaw),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == PvmDataRaw ? "Raw" : "Portable");
                         });

// Raw when every host has the same data format.
TEST(MessageEncodingTest, RawOnlyForOneDataFormat) {
  EXPECT_EQ(MessageEncoding({0x408a4}), PvmDataRaw);
  EXPECT_EQ(MessageEncoding({0x408a4, 0x408a4, 0x408a4}), PvmDataRaw);
  EXPECT_EQ(MessageEncoding({0x408a4, 0x408a4, 0x1c}), PvmDataDefault);
  ASSERT_TRUE(pvmtest::DaemonRunning());
  ASSERT_GT(pvmtest::EnrolTestProcess(), 0);
  EXPECT_EQ(VirtualMachineEncoding(), PvmDataRaw);  // the test's daemon: this one host
}

}  // namespace
