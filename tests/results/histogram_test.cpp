// Depth histograms: binning edge cases, the profile and distance files, full-dose scaling, and
// the set-up errors.

#include "results/histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace {

using HistogramTest = ScratchDirTest;

struct Row {
  std::vector<double> v;
};

// Header numbers and data rows of a profile file.
void ParseProfile(const std::string& text, std::vector<double>* header, std::vector<Row>* rows) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    if (line[0] == '#') {
      std::string mark;
      ls >> mark;
      if (header->empty()) {
        double x;
        while (ls >> x) header->push_back(x);
      }
      continue;
    }
    Row r;
    double x;
    while (ls >> x) r.v.push_back(x);
    rows->push_back(r);
  }
}

TEST_F(HistogramTest, BinningEdgeCasesAndProfileFile) {
  Hist h;
  const double dose = 1e14;
  EXPECT_FALSE(h.Initialize(0, 1e10, dose));
  h.Add(-5.0, 0.25, -5.0);   // above the surface
  h.Add(100.0, 1.0, 100.0);  // deepest: bin 100, never written
  h.Add(37.0, 0.5, 37.0);
  h.Add(37.5, 0.5, 37.5);
  h.Add(0.0, 2.0, 0.0);
  h.MakeHisto();
  EXPECT_EQ(h.DepthMax, 100.0);
  EXPECT_EQ(h.DepthMin, -5.0);
  EXPECT_EQ(h.RealIons, 4.25);
  EXPECT_EQ(h.Backscattered, 0.25);
  EXPECT_EQ(h.Conc[37], 1.0);
  EXPECT_EQ(h.Conc[0], 2.0);
  EXPECT_EQ(h.Conc[100], 1.0);
  EXPECT_DOUBLE_EQ(h.Error[37], 1.0 / std::sqrt(2.0));
  EXPECT_EQ(h.Error[5], 0.0);  // an empty bin: no error to estimate

  SaveHisto(OutDir(), h, 3, "Histo1D.", true, 7, 10);
  std::vector<double> header;
  std::vector<Row> rows;
  ParseProfile(ReadFile(Out(".Histo1D._03")), &header, &rows);
  // Bin width DepthMax / 100 A; 1 A = 1e-8 cm.
  const double factor = dose / h.RealIons / (h.DepthMax / 100 * 1e-8);
  ASSERT_EQ(header.size(), 4u);
  EXPECT_EQ(header[0], 7);
  EXPECT_EQ(header[1], 4.25);
  EXPECT_EQ(header[2], 5);
  EXPECT_NEAR(header[3], 0.25 * factor, 1e-5 * 0.25 * factor);
  ASSERT_EQ(rows.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(rows[i].v.size(), 4u);
    EXPECT_NEAR(rows[i].v[0], i * 0.1 * h.DepthMax / 100, 1e-9);
    const double conc = i == 0 ? 2.0 : i == 37 ? 1.0 : 0.0;
    const double err = i == 0 ? 2.0 : i == 37 ? 1.0 / std::sqrt(2.0) : 0.0;
    const double tol = 1e-5 * std::fabs((conc + err) * factor);
    EXPECT_NEAR(rows[i].v[1], conc * factor, 1e-5 * conc * factor);
    EXPECT_NEAR(rows[i].v[2], (conc - err) * factor, tol) << i;  // 0 for an empty bin
    EXPECT_NEAR(rows[i].v[3], (conc + err) * factor, tol) << i;
  }

  // Shown as a fraction of the full dose: k of N ions give k/N of the profile.
  SaveHisto(OutDir(), h, 4, "Histo1D.", false, 3, 10);
  std::vector<double> header2;
  std::vector<Row> rows2;
  ParseProfile(ReadFile(Out(".Histo1D._04")), &header2, &rows2);
  EXPECT_NEAR(header2[3], 0.3 * header[3], 1e-5 * header[3]);
  for (int i : {0, 37, 50}) {
    for (int c = 1; c < 4; ++c)
      EXPECT_NEAR(rows2[i].v[c], 0.3 * rows[i].v[c], 1e-5 * std::fabs(rows[i].v[c]));
  }
}

TEST_F(HistogramTest, SingleIonAndSplitCopies) {
  // One entry at positive depth: all of it sits in bin 100, the written profile is zero.
  Hist one;
  EXPECT_FALSE(one.Initialize(0, 1e10, 1e13));
  one.Add(250.0, 0.7, 250.0);
  one.MakeHisto();
  EXPECT_EQ(one.RealIons, 0.7);
  SaveHisto(OutDir(), one, 1, "H", true, 1, 1);
  std::vector<double> header;
  std::vector<Row> rows;
  ParseProfile(ReadFile(Out(".H_01")), &header, &rows);
  for (const Row& r : rows) EXPECT_EQ(r.v[1], 0.0);

  // Two split copies of half the weight: real ions grow by the weight, virtual ions by two.
  Hist h;
  EXPECT_FALSE(h.Initialize(1, 1e10, 1e13));
  h.Add(100.0, 1.0, 100.0);
  h.Add(40.0, 0.5, 40.0);
  h.Add(40.0, 0.5, 40.0);
  h.MakeHisto();
  EXPECT_EQ(h.RealIons, 2.0);
  EXPECT_EQ(h.Ions.Count(), 3u);
  EXPECT_EQ(h.Conc[40], 1.0);
  EXPECT_EQ(h.Error[40], 1.0 / std::sqrt(2.0));
}

// The deepest entry always sits in bin 100, also where 100 * DepthMax / DepthMax rounds to just
// below 100 (2981.3023048714626 is such a depth), and an entry just short of it stays in bin 99.
// The bins made as the copies come (binned onto the bins as they stand, all again when the
// deepest copy or the longest path moves them) are those of binning every copy at once, bit for
// bit: at every intermediate output of a run, with thousands of copies (more than the store
// buffers before it writes to its file), negative depths and weights halved by splitting.
TEST_F(HistogramTest, BinsMadeAsTheCopiesComeAreThoseOfAllAtOnce) {
  Hist growing;
  ASSERT_FALSE(growing.Initialize(0, 1e10, 1e14));
  std::vector<HistEntry> all;
  unsigned x = 2024;
  const auto next = [&x]() {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) / 16777216.0;
  };
  for (int batch = 0; batch < 40; ++batch) {
    for (int k = 0; k < 250; ++k) {
      // Depths that mostly stay within the range reached, now and then beyond it.
      const double depth = 1500.0 * std::pow(next(), batch % 7 == 3 ? 0.5 : 2.0) - 30.0;
      const double weight = 0.25 / (1 << static_cast<int>(4 * next()));
      const double distance = depth + 200.0 * next();
      growing.Add(depth, weight, distance);
      all.push_back({depth, weight, distance});
    }
    ASSERT_FALSE(growing.MakeHisto());
    Hist once;
    ASSERT_FALSE(once.Initialize(0, 1e10, 1e14));
    for (const HistEntry& e : all) once.Add(e.Depth, e.Weight, e.Distance);
    ASSERT_FALSE(once.MakeHisto());
    EXPECT_EQ(growing.DepthMax, once.DepthMax) << batch;
    EXPECT_EQ(growing.DepthMin, once.DepthMin) << batch;
    EXPECT_EQ(growing.DistanceMax, once.DistanceMax) << batch;
    EXPECT_EQ(growing.RealIons, once.RealIons) << batch;
    EXPECT_EQ(growing.Backscattered, once.Backscattered) << batch;
    for (int i = 0; i <= kHistogramBins; ++i) {
      ASSERT_EQ(growing.Conc[i], once.Conc[i]) << batch << " bin " << i;
      ASSERT_EQ(growing.ConcR[i], once.ConcR[i]) << batch << " bin " << i;
      ASSERT_EQ(growing.Error[i], once.Error[i]) << batch << " bin " << i;
    }
  }
  EXPECT_EQ(growing.Ions.Count(), all.size());
}

TEST_F(HistogramTest, DeepestEntryLandsInBin100WhateverTheRounding) {
  for (const double deepest : {2981.3023048714626, 250.0}) {
    Hist h;
    EXPECT_FALSE(h.Initialize(0, 1e10, 1e13));
    h.Add(std::nextafter(deepest, 0.0), 0.25, 10.0);
    h.Add(deepest, 0.5, 20.0);
    h.Add(0.505 * deepest, 1.0, 30.0);
    h.MakeHisto();
    EXPECT_EQ(h.Conc[kHistogramBins], 0.5) << deepest;
    EXPECT_EQ(h.Conc[kHistogramBins - 1], 0.25) << deepest;
    EXPECT_EQ(h.Conc[50], 1.0) << deepest;
  }
}

TEST_F(HistogramTest, NoDepthRangeWritesNoNanOrInf) {
  for (const std::vector<double>& depths :
       {std::vector<double>{0.0, -3.0}, std::vector<double>{-1.0, -2.0}, std::vector<double>{}}) {
    Hist h;
    EXPECT_FALSE(h.Initialize(0, 1e10, 1e13));
    for (double d : depths) h.Add(d, 1.0, d);
    h.MakeHisto();
    EXPECT_EQ(h.DepthMax, 0.0);
    if (!depths.empty() && depths[0] == 0.0) {
      EXPECT_EQ(h.Conc[0], 1.0);  // at the surface: first bin
      EXPECT_EQ(h.Backscattered, 1.0);
    }
    SaveHisto(OutDir(), h, 1, "Z", true, 2, 2);
    SaveHistoR(OutDir(), h, 1, "Z");
    for (const std::string& file : {Out(".Z_01"), Out(".D_Z_01")}) {
      const std::string text = ReadFile(file);
      EXPECT_EQ(text.find("nan"), std::string::npos) << text;
      EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    }
  }
}

TEST_F(HistogramTest, DistanceProfileFile) {
  Hist h;
  EXPECT_FALSE(h.Initialize(0, 1e10, 2e15));
  h.Add(10.0, 1.0, 150.0);
  h.Add(20.0, 3.0, 300.0);
  h.Add(30.0, 2.0, 120.0);
  h.MakeHisto();
  EXPECT_EQ(h.DistanceMax, 300.0);
  EXPECT_EQ(h.ConcR[50], 1.0);
  EXPECT_EQ(h.ConcR[40], 2.0);
  EXPECT_EQ(h.ConcR[100], 3.0);
  SaveHistoR(OutDir(), h, 2, "Histo1D.");
  const std::string text = ReadFile(Out(".D_Histo1D._02"));
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "#  Real ions = NumberOfImplants*EffectiveWeigth, Virtual ions");
  std::getline(in, line);
  EXPECT_EQ(line, "# 6 3");
  std::getline(in, line);
  EXPECT_EQ(line, "#  Distance_travelled(nm), Conc. (at/cm^3");
  const double factor = 2e15 / 6.0 / (300.0 / 100 * 1e-8);
  for (int i = 0; i < 100; ++i) {
    double depth = 0.0, conc = 0.0;
    ASSERT_TRUE(in >> depth >> conc);
    EXPECT_NEAR(depth, i * 0.3, 1e-9);
    const double expected = i == 50 ? factor : i == 40 ? 2 * factor : 0.0;
    EXPECT_NEAR(conc, expected, 1e-5 * expected);
  }
}

TEST_F(HistogramTest, InitializeSplitDepthsAndErrors) {
  Hist h;
  EXPECT_FALSE(h.Initialize(1, 300.0, 1e13));
  EXPECT_EQ(h.Zones, 3);
  EXPECT_EQ(h.SplitDepth[0], 100.0);
  EXPECT_EQ(h.SplitDepth[2], 300.0);
  EXPECT_EQ(h.DepthMax, 1.0);
  EXPECT_EQ(h.DepthMin, 0.0);
  EXPECT_FALSE(h.Initialize(6, 1e10, 1e13));
  EXPECT_EQ(h.Zones, 19);  // trunc(6 log2 10)
  EXPECT_FALSE(h.Initialize(0, 1e10, 1e13));
  EXPECT_EQ(h.Zones, 0);
  // A RareEvent out of range is an error, and the histogram keeps its split depths.
  h.SplitDepth[0] = 42.0;
  const struct {
    int rareEvent;
    const char* message;
  } refused[] = {{-1, "# Error: Hist::Initialize, RareEvent < 0\n"},
                 {7, "# Error: Hist::Initialize, Max number of orders of magnitude reached\n"}};
  for (const auto& c : refused) {
    const MaybeError error = h.Initialize(c.rareEvent, 1e10, 1e13);
    ASSERT_TRUE(error) << c.rareEvent;
    EXPECT_EQ(error->Status, 402);
    EXPECT_EQ(error->Message, c.message);
    EXPECT_EQ(h.Zones, 0);
    EXPECT_EQ(h.SplitDepth[0], 42.0);
  }
  // Unwritable profile files are errors of status 301.
  const std::string missing = root_ + "/no/such";
  const MaybeError profile = SaveHisto(missing, h, 1, "H", true, 1, 1);
  const MaybeError distance = SaveHistoR(missing, h, 1, "H");
  ASSERT_TRUE(profile && distance);
  EXPECT_EQ(profile->Status, 301);
  EXPECT_EQ(profile->Message,
            "# Error: SaveHisto, Can't create " + missing + "/.H_01: No such file or directory\n");
  EXPECT_EQ(distance->Status, 301);
  EXPECT_EQ(distance->Message, "# Error: SaveHistoR, Can't create " + missing +
                                   "/.D_H_01: No such file or directory\n");
}

TEST_F(HistogramTest, ShowIonsLine) {
  Hist h;
  EXPECT_FALSE(h.Initialize(0, 1e10, 1e13));
  h.Add(5.0, 0.5, 5.0);
  h.Add(6.0, 0.25, 6.0);
  h.MakeHisto();
  testing::internal::CaptureStdout();
  ShowIons(h, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nProjectile 2,\tReal ions = 0.75,\tVirtual ions = 2\n");
}

}  // namespace
