// Messages of the parallel run through a real PVM buffer: each message is sent by the test
// process to itself and read back, once with the program's own unpack functions and once item by
// item in the documented order and widths with the bare PVM calls (and the other way round), so
// that an item packed out of order or with another type shows up.

#include <cstdio>

#include <pvm3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

#include "damage/damage3d.h"
#include "parallel/pvm_test_support.h"
#include "results/histogram.h"
#include "run/pvm_protocol.h"

namespace {

class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pvmtest::DaemonRunning());
    me_ = pvmtest::EnrolTestProcess();
    ASSERT_GT(me_, 0);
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

TEST_F(ProtocolTest, ParticleRecordFieldByFieldInTheDocumentedOrder) {
  const Particle sent = DistinctParticle();

  pvm_initsend(PvmDataDefault);
  PackParticle(sent);
  Loop(kTagParticles);
  ExpectSameParticle(UnpackParticleByHand(), sent);
  int extra = 0;
  EXPECT_LT(pvm_upkint(&extra, 1, 1), 0) << "the record is longer than documented";

  pvm_initsend(PvmDataDefault);
  PackParticleByHand(sent);
  Loop(kTagParticles);
  Particle got;
  ASSERT_TRUE(UnpackParticle(&got));
  ExpectSameParticle(got, sent);
}

TEST_F(ProtocolTest, ParticleListKeepsOrderAndRefusesShortMessages) {
  List<Particle> list;
  for (int i = 0; i < 3; ++i) {
    Particle p = DistinctParticle();
    p.Status = kBackScattered + i;
    p.Weight = 0.5 * (i + 1);
    list.Add(p);
  }
  pvm_initsend(PvmDataDefault);
  PackParticles(list);
  Loop(kTagParticles);
  int n = 0;
  ASSERT_GE(pvm_upkint(&n, 1, 1), 0);
  ASSERT_EQ(n, 3);
  for (const Particle& p : list) ExpectSameParticle(UnpackParticleByHand(), p);

  pvm_initsend(PvmDataDefault);
  PackParticles(list);
  Loop(kTagParticles);
  std::vector<Particle> got;
  ASSERT_TRUE(UnpackParticles(&got));
  ASSERT_EQ(got.size(), 3u);
  int i = 0;
  for (const Particle& p : list) ExpectSameParticle(got[i++], p);

  // A count larger than the records that follow, and a negative count.
  for (int count : {5, -1}) {
    pvm_initsend(PvmDataDefault);
    pvm_pkint(&count, 1, 1);
    PackParticle(DistinctParticle());
    Loop(kTagParticles);
    EXPECT_FALSE(UnpackParticles(&got)) << count;
  }
}

TEST_F(ProtocolTest, DamageGridParametersThenCells) {
  Grid3D sent;
  sent.SetGeometry(0.0f, 1234.5f, 31.0f, 17.0f);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (float& v : sent.Data) v = u(rng);

  pvm_initsend(PvmDataDefault);
  PackGrid(sent);
  Loop(kTagDamageMap);
  float parameters[7];
  ASSERT_GE(pvm_upkfloat(parameters, 7, 1), 0);
  const float expected[7] = {sent.ZMin, sent.ZMax, sent.DZ, sent.HalfY, sent.HalfZ, sent.WY, sent.WZ};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(parameters[k], expected[k]) << k;
  std::vector<float> cells(kDamageCells);
  ASSERT_GE(pvm_upkfloat(cells.data(), static_cast<int>(kDamageCells), 1), 0);
  EXPECT_EQ(cells, sent.Data);

  pvm_initsend(PvmDataDefault);
  PackGrid(sent);
  Loop(kTagDefects);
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
  pvm_initsend(PvmDataDefault);
  PackGrid(bad);
  Loop(kTagDefects);
  Grid3D kept;
  EXPECT_FALSE(UnpackGrid(&kept));
  EXPECT_EQ(kept.DZ, 10.0f);
  pvm_initsend(PvmDataDefault);
  pvm_pkfloat(parameters, 7, 1);
  pvm_pkfloat(cells.data(), 100, 1);
  Loop(kTagDefects);
  EXPECT_FALSE(UnpackGrid(&kept));
}

TEST_F(ProtocolTest, HistogramBlocksForEntriesZeroToNine) {
  Hist sent[kHistogramSlots];
  for (int h = 0; h < kHistogramSlots; ++h) {
    sent[h].Zones = h * 2;
    for (int k = 0; k < kMaxSplitDepths; ++k) sent[h].SplitDepth[k] = 100.0 * h + k + 0.25;
    sent[h].DepthMax = 1000.0 + h;
    sent[h].DepthMin = -1.0 - h;
  }
  pvm_initsend(PvmDataDefault);
  PackHistogramBlocks(sent);
  Loop(kTagHistograms);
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

  pvm_initsend(PvmDataDefault);
  PackHistogramBlocks(sent);
  Loop(kTagHistograms);
  Hist got[kHistogramSlots];
  got[3].Ions.Add(HistEntry{1.0, 2.0, 3.0});  // the entries are not part of the message
  ASSERT_TRUE(UnpackHistogramBlocks(got));
  for (int h = 0; h < kHistogramSlots; ++h) {
    EXPECT_EQ(got[h].Zones, sent[h].Zones);
    for (int k = 0; k < kMaxSplitDepths; ++k) EXPECT_EQ(got[h].SplitDepth[k], sent[h].SplitDepth[k]);
    EXPECT_EQ(got[h].DepthMax, sent[h].DepthMax);
    EXPECT_EQ(got[h].DepthMin, sent[h].DepthMin);
  }
  EXPECT_EQ(got[3].Ions.Count(), 1);

  // More split depths than a histogram holds would overrun SplitDepth in the slave.
  sent[5].Zones = kMaxSplitDepths + 1;
  pvm_initsend(PvmDataDefault);
  PackHistogramBlocks(sent);
  Loop(kTagHistograms);
  EXPECT_FALSE(UnpackHistogramBlocks(got));
}

TEST_F(ProtocolTest, StartTouchedBoxAndStatistics) {
  const StartMessage start{29999, 17, 3};
  pvm_initsend(PvmDataDefault);
  PackStart(start);
  Loop(kTagStart);
  int seeds[2], index = -1;
  ASSERT_GE(pvm_upkint(seeds, 2, 1), 0);
  ASSERT_GE(pvm_upkint(&index, 1, 1), 0);
  EXPECT_EQ(seeds[0], 29999);
  EXPECT_EQ(seeds[1], 17);
  EXPECT_EQ(index, 3);
  ASSERT_GE(SendStart(me_, start), 0);
  ASSERT_GT(pvm_recv(me_, kTagStart), 0);
  StartMessage got;
  ASSERT_TRUE(UnpackStart(&got));
  EXPECT_EQ(got.Seed1, 29999);
  EXPECT_EQ(got.Seed2, 17);
  EXPECT_EQ(got.SimulationIndex, 3);

  const double box[4] = {3.0, 18.0, -1.5, 21.0};
  pvm_initsend(PvmDataDefault);
  PackTouchedBox(box);
  Loop(kTagTouchedBox);
  double raw[4];
  ASSERT_GE(pvm_upkdouble(raw, 4, 1), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(raw[k], box[k]);

  const IonStatistics statistics{7, 12345.5, 42};
  pvm_initsend(PvmDataDefault);
  PackStatistics(statistics);
  Loop(kTagStatistics);
  IonStatistics s;
  ASSERT_TRUE(UnpackStatistics(&s));
  EXPECT_EQ(s.Reorientations, 7);
  EXPECT_EQ(s.TotalPartners, 12345.5);
  EXPECT_EQ(s.RepeatedPartners, 42);
}

// The slave's report of one ion: five messages, in order, with their tags.
TEST_F(ProtocolTest, IonReportIsFiveMessagesInOrder) {
  List<Particle> finished;
  finished.Add(DistinctParticle());
  Damage3D damage;
  damage.Factor.Fill(0.5f);
  damage.Increment.Fill(2e-4f);
  damage.TouchedBox[0] = 4.0;
  ASSERT_TRUE(SendIonReport(me_, finished, damage, IonStatistics{1, 2.0, 3}));

  const int tags[5] = {kTagParticles, kTagDamageMap, kTagDamageMap, kTagTouchedBox, kTagStatistics};
  for (int k = 0; k < 5; ++k) {
    const int buffer = pvm_recv(me_, -1);
    ASSERT_GT(buffer, 0);
    int bytes = 0, tag = 0, sender = 0;
    pvm_bufinfo(buffer, &bytes, &tag, &sender);
    EXPECT_EQ(tag, tags[k]) << "message " << k;
    EXPECT_EQ(sender, me_);
    if (k == 0) {
      std::vector<Particle> got;
      ASSERT_TRUE(UnpackParticles(&got));
      ASSERT_EQ(got.size(), 1u);
    } else if (k == 1 || k == 2) {
      Grid3D g;
      ASSERT_TRUE(UnpackGrid(&g));
      EXPECT_EQ(g.Data[0], k == 1 ? 0.5f : 2e-4f);
    } else if (k == 3) {
      double box[4];
      ASSERT_TRUE(UnpackTouchedBox(box));
      EXPECT_EQ(box[0], 4.0);
    } else {
      IonStatistics s;
      ASSERT_TRUE(UnpackStatistics(&s));
      EXPECT_EQ(s.RepeatedPartners, 3);
    }
  }
}

}  // namespace
