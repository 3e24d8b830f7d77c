/*
 * Seeds the generator: each of the 97 table entries gets 24 bits built from two small mixing
 * sequences, and the carry and both lags go back to their start values.
 */
#include "support/random.h"

bool RandomGenerator::Seed(int seed1, int seed2) {
  const unsigned s1 = static_cast<unsigned>(seed1);
  const unsigned s2 = static_cast<unsigned>(seed2);
  unsigned i = (s1 / 177) % 177 + 2;
  unsigned j = s1 % 177 + 2;
  unsigned k = (s2 / 169) % 178 + 1;
  unsigned l = s2 % 169;
  for (int n = 0; n < 97; ++n) {
    int s = 0;
    int bit = 1 << 23;
    for (int b = 0; b < 24; ++b) {
      const unsigned m = ((i * j) % 179 * k) % 179;
      i = j;
      j = k;
      k = m;
      l = (53 * l + 1) % 169;
      // One bit per step, filled from the most significant bit down.
      if ((l * m) % 64 >= 32) s += bit;
      bit >>= 1;
    }
    Table[n] = s;
  }
  Carry = kCarryStart;
  Lag1 = 96;
  Lag2 = 32;
  return seed1 >= 0 && seed1 <= 31328 && seed2 >= 0 && seed2 <= 30081;
}
