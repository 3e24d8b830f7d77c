#pragma once
// Signs of the thermal displacements of lattice atoms in the partner search.
//
// They come from a generator of their own, the transport engine's, separate from the run's
// RandomGenerator and never seeded: every engine starts from the same fixed state, so the stream
// is the same in every process (each process has one engine). It is xorshift64* (G. Marsaglia, J.
// Stat. Softw. 8 (2003) 14; S. Vigna, ACM Trans. Math. Softw. 42 (2016) 30), each 64-bit output
// giving 21 triplets of sign bits, three per site (x, y, z).

#include <cstdint>

class ThermalSigns {
 public:
  static constexpr std::uint64_t kInitialState = 0x9E3779B97F4A7C15ull;

  // Three independent sign bits (bit 0: x, bit 1: y, bit 2: z); a set bit means negative.
  unsigned NextTriplet() {
    if (left_ == 0) {
      state_ ^= state_ << 13;
      state_ ^= state_ >> 7;
      state_ ^= state_ << 17;
      bits_ = state_ * 0x2545F4914F6CDD1Dull;
      left_ = kTripletsPerWord;
    }
    const unsigned t = static_cast<unsigned>(bits_ & 7u);
    bits_ >>= 3;
    --left_;
    return t;
  }

 private:
  static constexpr int kTripletsPerWord = 21;
  std::uint64_t state_ = kInitialState;
  std::uint64_t bits_ = 0;
  int left_ = 0;
};
