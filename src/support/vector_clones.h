#pragma once
// VECTOR_CLONES marks a function whose loops run on vectors to be built twice: once for any
// x86-64 processor (two doubles a vector) and once for processors with AVX2 (four), the copy
// chosen when the program starts (GCC's target_clones). The AVX2 copy enables no fused
// multiply-adds, so both copies perform the same operations in the same order and give the same
// results bit for bit. Other compilers and processors get the one plain function.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VECTOR_CLONES
#endif
