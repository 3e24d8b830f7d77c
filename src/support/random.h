#pragma once
// Marsaglia-Zaman universal generator (RANMAR), in integer arithmetic with 24-bit fractions.
// G. Marsaglia, A. Zaman, W. W. Tsang, Stat. Prob. Lett. 9 (1990) 35; F. James,
// Comput. Phys. Commun. 60 (1990) 329. The sequence of values is part of the program's contract:
// the same seeds always give the same ion histories.

#include <cstdint>

// What the run says when RandomGenerator::Seed is given seeds outside its ranges.
constexpr char kSeedRangeWarning[] =
    "\nThe first SEED must have a value beetwen 0 and 31328\nThe second SEED beetwen 0 and 30081\n";

class RandomGenerator {
 public:
  static constexpr int kCarryStart = 362436;    // initial carry, units of 2^-24
  static constexpr int kCD = 7654321;           // carry decrement, units of 2^-24
  static constexpr int kCM = 16777213;          // carry modulus, units of 2^-24
  static constexpr int kModulus = 16777216;     // 2^24
  static constexpr double kScale = 1.0 / 16777216.0;  // 2^-24

  int Lag1 = 96;
  int Lag2 = 32;
  int Carry = kCarryStart;
  int Table[97] = {};

  RandomGenerator() { Seed(1802, 9373); }
  RandomGenerator(int seed1, int seed2) { Seed(seed1, seed2); }

  // Initialises the whole state. False for seeds outside 0..31328 and 0..30081, whose values are
  // then taken as unsigned (the caller warns with kSeedRangeWarning).
  bool Seed(int seed1, int seed2);

  // Next uniform number in [0, 1), a multiple of 2^-24 (0 possible).
  inline double Uniform() {
    int r = Table[Lag1] - Table[Lag2];
    if (r < 0) r += kModulus;
    Table[Lag1] = r;
    Lag1 = (Lag1 == 0) ? 96 : Lag1 - 1;
    Lag2 = (Lag2 == 0) ? 96 : Lag2 - 1;
    if (Carry - kCD < 0) {
      Carry += kCM - kCD;  // 9122892
    } else {
      Carry -= kCD;
    }
    r -= Carry;
    if (r < 0) r += kModulus;
    return r * kScale;
  }
};
