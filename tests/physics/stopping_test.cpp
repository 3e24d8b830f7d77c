// Electronic stopping and ionization models, their menus, and the stopping table cache.

#include "physics/stopping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/said.h"
#include "input/species_defaults.h"
#include "input/target_description.h"
#include "physics/stopping_models.h"
#include "physics/table_dir.h"

namespace {

// Tables of the default models ("Our" stopping, "ZBL" ionization), empty at the start.
class StoppingState : public testing::Test {
 protected:
  StoppingState() { tables_.Messages = &said_.streams; }

  Said said_;  // what the tables say
  STP::StoppingTables tables_;
  STP::StoppingLayer layer_{0, 1.85};  // the layer of the lookups
};

using StoppingModelMenus = StoppingState;
using StoppingTableCache = StoppingState;

TEST_F(StoppingModelMenus, MenusAndKeys) {
  const struct {
    const ModelEntry* menu;
    const char* key;
    int index;
  } cases[] = {{StoppingMenu, "None", 0}, {StoppingMenu, "ZBL", 1}, {StoppingMenu, "Our", 2},
               {StoppingMenu, "?", 3},    {StoppingMenu, "our", -1}, {IonizationMenu, "ZBL", 0},
               {IonizationMenu, "BK", 1}, {IonizationMenu, "CGJ", 2}, {IonizationMenu, "MP", 3},
               {IonizationMenu, "MP ", -1}};
  for (const auto& c : cases) EXPECT_EQ(FindModel(c.menu, 4, c.key), c.index) << c.key;
  EXPECT_STREQ(StoppingMenu[1].Description, "BK stopping");
  EXPECT_STREQ(IonizationMenu[3].Description, "MP  ionization");
  for (int i : {0, 3}) EXPECT_EQ(StoppingMenu[i].Stopping(1.0, 5.0, 2.0, 0.0, ZBLIonization), 0.0);
}

TEST_F(StoppingModelMenus, IonizationLimits) {
  // Neutral at rest (negative values raised to 0), fully stripped at high relative speed.
  for (int m = 0; m < kIonizationMenuSize; ++m) {
    EXPECT_EQ(IonizationMenu[m].Ionization(0.0), 0.0) << m;
    EXPECT_NEAR(IonizationMenu[m].Ionization(20.0), 1.0, 1e-6) << m;
    for (double y = 0.0; y < 5.0; y += 0.01) {
      const double q = IonizationMenu[m].Ionization(y);
      ASSERT_GE(q, 0.0);
      ASSERT_LT(q, 1.0);
    }
  }
  EXPECT_EQ(BKIonization(0.05), 0.0);  // 1 - exp(0.019) < 0
  EXPECT_GT(BKIonization(0.08), 0.0);
}

TEST_F(StoppingModelMenus, ProtonStoppingIsLinearInSpeedAtLowSpeed) {
  // Below the fast branch the friction is proportional to v (Lindhard-Scharff regime).
  for (double rs : {1.0, 2.0, 3.0}) {
    const double s1 = ProtonStopping(0.01, rs), s2 = ProtonStopping(0.02, rs);
    EXPECT_GT(s1, 0.0);
    EXPECT_NEAR(s2 / s1, 2.0, 1e-12) << rs;
  }
  // Denser electron gas, larger stopping; a broad maximum near v of a few a.u.
  EXPECT_GT(ProtonStopping(0.5, 1.5), ProtonStopping(0.5, 3.0));
  EXPECT_GT(ProtonStopping(1.5, 2.0), ProtonStopping(20.0, 2.0));
}

TEST_F(StoppingModelMenus, EffectiveChargeGoesFromScreenedToBare) {
  // Fast ions are fully stripped: S -> Z1^2 times the proton stopping.
  for (int m = 0; m < kIonizationMenuSize; ++m) {
    const IonizationFunction q = IonizationMenu[m].Ionization;
    EXPECT_NEAR(BKStopping(40.0, 5.0, 2.0, 0.0, q) / ProtonStopping(40.0, 2.0), 25.0, 0.25) << m;
    EXPECT_LT(BKStopping(0.1, 5.0, 2.0, 0.0, q) / ProtonStopping(0.1, 2.0), 25.0) << m;
  }
}

TEST_F(StoppingModelMenus, HydrogenGetsTheProtonStoppingWhateverTheIonizationModel) {
  for (int m = 0; m < kIonizationMenuSize; ++m) {
    const IonizationFunction q = IonizationMenu[m].Ionization;
    for (double v : {0.05, 0.8, 3.0}) {
      EXPECT_EQ(BKStopping(v, 1.0, 2.0, 0.0, q), ProtonStopping(v, 2.0));
      EXPECT_EQ(OurStopping(v, 1.0, 2.0, layer_.RS0, q), ProtonStopping(v, 2.0));
      EXPECT_EQ(OurStopping(v, 1.9, 2.0, layer_.RS0, q), ProtonStopping(v, 2.0));  // Z1 < 2
    }
  }
}

TEST_F(StoppingModelMenus, OurModelTakesTheChargeAtTheLayersReferenceRadius) {
  for (double v : {0.1, 1.0, 4.0})
    EXPECT_EQ(OurStopping(v, 5.0, 2.0, 2.0, ZBLIonization),
              BKStopping(v, 5.0, 2.0, 0.0, ZBLIonization));
  // At another local rs only the proton stopping follows the local density.
  const double rs = 1.2;
  for (double v : {0.1, 1.0, 4.0})
    EXPECT_NEAR(OurStopping(v, 5.0, rs, 2.0, ZBLIonization) / ProtonStopping(v, rs),
                BKStopping(v, 5.0, 2.0, 0.0, ZBLIonization) / ProtonStopping(v, 2.0), 1e-12);
}

TEST_F(StoppingModelMenus, WithoutALayerValueEachElementTakesItsOwnReferenceRadius) {
  // No RS0 given (0): boron takes its table value, an element without one the generic 1.85.
  const double rsB = DefaultRS0(5);
  EXPECT_EQ(ReferenceRadius(5.0, 0.0), rsB);
  EXPECT_EQ(ReferenceRadius(54.0, 0.0), kGenericRS0);
  for (double v : {0.1, 1.0})
    EXPECT_EQ(OurStopping(v, 5.0, 1.5, 0.0, ZBLIonization),
              OurStopping(v, 5.0, 1.5, rsB, ZBLIonization));
  char name[64];
  std::snprintf(name, sizeof name, "InelNonLocal05_02_00_%4.2f.dat", rsB);
  ::unsetenv("TABLES3DDIR");
  EXPECT_EQ(STP::TableFileName(tables_.Models, 5, 0.0), std::string("./") + name);
  EXPECT_EQ(STP::TableFileName(tables_.Models, 54, 0.0), "./InelNonLocal54_02_00_1.85.dat");
  // A layer value holds for every element.
  EXPECT_EQ(ReferenceRadius(5.0, 1.7), 1.7);
  EXPECT_EQ(STP::TableFileName(tables_.Models, 5, 1.7), "./InelNonLocal05_02_00_1.70.dat");
}

TEST_F(StoppingTableCache, FileNameExample) {
  TableDir dir;
  EXPECT_EQ(STP::TableFileName(tables_.Models, 5, layer_.RS0),
            dir.Path() + "InelNonLocal05_02_00_1.85.dat");
  ::unsetenv("TABLES3DDIR");
  EXPECT_EQ(STP::TableFileName(tables_.Models, 5, layer_.RS0), "./InelNonLocal05_02_00_1.85.dat");
  tables_.Models = {1, 3};
  layer_.RS0 = 2.0;
  EXPECT_EQ(STP::TableFileName(tables_.Models, 33, layer_.RS0), "./InelNonLocal33_01_03_2.00.dat");
}

TEST_F(StoppingTableCache, TableNodesInterpolationAndDirectEvaluation) {
  TableDir dir;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const double first = tables_.Stopping(1.0, 5.0, 2.0, layer_);
  EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(said_.Out(),
            "# Generating non-local inelastic stopping table Z = 5\033[70G\033[32m\033[1m "
            "CORRECT\033[0m\n");
  ASSERT_NE(tables_.StoppingCache[5][0], nullptr);
  EXPECT_GT(first, 0.0);

  // Node (j, i) answers for rs = 0.02 j, v = 0.002 i and holds the model at the offset point.
  for (int j : {0, 1, 100, 298})
    for (int i : {0, 1, 1000, 2748}) {
      const double stored =
          OurStopping(0.001 + 0.002 * i, 5.0, 0.001 + 0.02 * j, layer_.RS0, ZBLIonization);
      EXPECT_EQ(tables_.StoppingCache[5][0][j * 2750 + i], stored);
      EXPECT_NEAR(tables_.Stopping(0.002 * i, 5.0, 0.02 * j, layer_), stored,
                  1e-12 * stored)
          << j << " " << i;
    }
  // Midway between four nodes: their mean.
  const double* T = tables_.StoppingCache[5][0].get();
  const double mean = 0.25 * (T[40 * 2750 + 300] + T[40 * 2750 + 301] + T[41 * 2750 + 300] +
                              T[41 * 2750 + 301]);
  EXPECT_NEAR(tables_.Stopping(0.601, 5.0, 0.81, layer_), mean, 1e-9 * mean);

  // Beyond the table: the model itself.
  const struct {
    double v, rs;
  } beyond[] = {{1.0, 5.99}, {1.0, 7.0}, {5.5, 2.0}, {9.0, 9.0}};
  for (const auto& b : beyond)
    EXPECT_EQ(tables_.Stopping(b.v, 5.0, b.rs, layer_),
              OurStopping(b.v, 5.0, b.rs, layer_.RS0, ZBLIonization));
  // Just inside: interpolated, close to the model.
  const double inside = tables_.Stopping(1.0, 5.0, 5.97, layer_);
  EXPECT_NEAR(inside, OurStopping(1.0, 5.0, 5.97, layer_.RS0, ZBLIonization), 0.01 * inside);

  // An element outside the cache and a layer number outside it: direct evaluation, no table.
  EXPECT_EQ(tables_.Stopping(1.0, 104.0, 2.0, layer_),
            OurStopping(1.0, 104.0, 2.0, layer_.RS0, ZBLIonization));
  layer_.Index = 5;
  EXPECT_EQ(tables_.Stopping(1.0, 5.0, 2.0, layer_),
            OurStopping(1.0, 5.0, 2.0, layer_.RS0, ZBLIonization));
  EXPECT_EQ(dir.Files().size(), 1u);
}

TEST_F(StoppingTableCache, TableFileIsReadBackBitForBit) {
  TableDir dir;
  tables_.Stopping(1.0, 33.0, 2.0, layer_);
  const std::vector<double> built(tables_.StoppingCache[33][0].get(),
                                  tables_.StoppingCache[33][0].get() + 825000);
  const std::string file = dir.Read("InelNonLocal33_02_00_1.85.dat");
  const std::string bytes = TablePayload(file);
  ASSERT_EQ(bytes.size(), STP::kTableBytes);
  EXPECT_EQ(std::memcmp(bytes.data(), built.data(), STP::kTableBytes), 0);

  // Next simulation: tables released, read again from the file.
  tables_.ReleaseTables();
  EXPECT_EQ(tables_.StoppingCache[33][0], nullptr);
  said_.Out();
  tables_.Stopping(1.0, 33.0, 2.0, layer_);
  EXPECT_EQ(said_.Out(),
            "# Reading " + dir.Path() + "InelNonLocal33_02_00_1.85.dat\033[70G\033[32m\033[1m "
            "CORRECT\033[0m\n");
  EXPECT_EQ(std::memcmp(tables_.StoppingCache[33][0].get(), built.data(), STP::kTableBytes), 0);

  // A second layer builds its own table (same file name when its RS0 is the same).
  layer_.Index = 1;
  tables_.Stopping(1.0, 33.0, 2.0, layer_);
  EXPECT_NE(said_.Out().find("# Reading "), std::string::npos);
  EXPECT_NE(tables_.StoppingCache[33][1], tables_.StoppingCache[33][0]);

  // A short file is replaced by a new table.
  tables_.ReleaseTables();
  dir.Write("InelNonLocal33_02_00_1.85.dat", file.substr(0, 1000));
  tables_.Stopping(1.0, 33.0, 2.0, layer_);
  const std::string said = said_.Out();
  EXPECT_NE(said.find("InelNonLocal33_02_00_1.85.dat is not usable (968 bytes of table, 6600000 "
                      "expected): it is made again\n# Generating non-local"),
            std::string::npos)
      << said;
  EXPECT_EQ(dir.Read("InelNonLocal33_02_00_1.85.dat"), file);
}

TEST_F(StoppingTableCache, NoStoppingStillBuildsAndWritesAZeroTable) {
  TableDir dir;
  tables_.Models.StoppingModelIndex = 0;
  EXPECT_EQ(tables_.Stopping(1.0, 5.0, 2.0, layer_), 0.0);
  const std::string bytes = TablePayload(dir.Read("InelNonLocal05_00_00_1.85.dat"));
  ASSERT_EQ(bytes.size(), STP::kTableBytes);
  EXPECT_EQ(bytes, std::string(STP::kTableBytes, '\0'));
}

TEST_F(StoppingTableCache, UnwritableDirectoryIsRecordedAndTheTableStillUsed) {
  TableDir dir;  // restores TABLES3DDIR afterwards
  ::setenv("TABLES3DDIR", "/nonexistent-dir/", 1);
  const double unsaved = tables_.Stopping(1.0, 5.0, 2.0, layer_);
  EXPECT_EQ(said_.Err(), "");  // the error is the run layer's to print
  ASSERT_TRUE(tables_.FirstError);
  EXPECT_EQ(tables_.FirstError->Status, 301);
  EXPECT_EQ(tables_.FirstError->Message,
            "# Error, STP::Stopping, Can't write in /nonexistent-dir/InelNonLocal05_02_00_1.85.dat\n");
  // The table built is used; another ion element gets no table but the model evaluated directly.
  STP::StoppingTables written;
  written.Models = tables_.Models;
  ::setenv("TABLES3DDIR", dir.Path().c_str(), 1);
  EXPECT_EQ(unsaved, written.Stopping(1.0, 5.0, 2.0, layer_));
  EXPECT_EQ(tables_.TableOf(6.0, layer_), nullptr);
  EXPECT_EQ(tables_.Stopping(1.0, 6.0, 2.0, layer_),
            STP::StoppingBeyondTable(tables_.Models, 1.0, 6.0, 2.0, layer_.RS0));
  EXPECT_EQ(tables_.FirstError->Status, 301);  // the first error stays
}

}  // namespace
