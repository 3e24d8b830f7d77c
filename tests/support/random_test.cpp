#include "support/random.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(RandomGenerator, PublishedCheckValuesAfter20000Draws) {
  RandomGenerator g(1802, 9373);
  for (int i = 0; i < 20000; ++i) g.Uniform();
  const int expected[6] = {6533892, 14220222, 7275067, 6172232, 8354498, 10633180};
  for (int e : expected) EXPECT_EQ(g.Uniform() * 16777216.0, static_cast<double>(e));
}

TEST(RandomGenerator, DefaultConstructionUsesTheCheckSeeds) {
  RandomGenerator a;
  RandomGenerator b(1802, 9373);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.Uniform(), b.Uniform());
}

TEST(RandomGenerator, ValuesAreMultiplesOf2ToTheMinus24InUnitInterval) {
  RandomGenerator g(1234, 5678);
  for (int i = 0; i < 100000; ++i) {
    const double v = g.Uniform();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    const double scaled = v * 16777216.0;
    ASSERT_EQ(scaled, std::floor(scaled));
  }
}

TEST(RandomGenerator, SameSeedsSameSequenceDifferentSeedsDiffer) {
  RandomGenerator a(17, 42), b(17, 42), c(18, 42);
  int differences = 0;
  for (int i = 0; i < 1000; ++i) {
    const double va = a.Uniform();
    ASSERT_EQ(va, b.Uniform());
    if (va != c.Uniform()) ++differences;
  }
  EXPECT_GT(differences, 900);
}

// Seeds outside their ranges are told to the caller (who warns); the generator is seeded all
// the same.
TEST(RandomGenerator, SeedRanges) {
  struct Case {
    int s1, s2;
    bool inRange;
  } cases[] = {{31328, 30081, true},
               {0, 0, true},
               {31329, 0, false},
               {-1, 5, false},
               {5, 30082, false}};
  for (const Case& c : cases) {
    RandomGenerator g;
    EXPECT_EQ(g.Seed(c.s1, c.s2), c.inRange) << c.s1 << " " << c.s2;
    const double v = g.Uniform();
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 1.0);
  }
}
