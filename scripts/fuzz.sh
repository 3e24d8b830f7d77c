#!/usr/bin/env bash
# Fuzzes the input reader and set-up, and the readers of the density files and of a previous
# damage file, with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer for SECONDS
# (default 60): builds tests/fuzz/input_fuzzer with clang into ./build-fuzz and runs it on a
# corpus seeded with the example inputs and a small file of each other kind (kept in
# build-fuzz/corpus for the next run). Crashing inputs are written to build-fuzz/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
command -v clang++ >/dev/null || { echo "fuzz.sh needs clang (apt-get install clang libclang-rt-dev)" >&2; exit 1; }
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVYRANT_FUZZ=ON -DVYRANT_BUILD_TESTS=OFF -DVYRANT_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target input_fuzzer
mkdir -p build-fuzz/corpus
cp examples/*/*.in build-fuzz/corpus/ 2>/dev/null || true
# The other readers take inputs that start with their tag line (see tests/fuzz/input_fuzzer.cpp).
{ printf '#den\n'; head -n 40 data/density/N14.den; } > build-fuzz/corpus/seed-density
printf '#edt\ntitle\nsides and points\n 2.0 2 2.0 2 2.0 2\n1 2 3 4\n5 6 7 8\n' \
  > build-fuzz/corpus/seed-text-table
{ printf '#lit\ntitle\nsides and points\n 2.0 2 2.0 2 2.0 2\n'; head -c 68 /dev/zero; } \
  > build-fuzz/corpus/seed-binary-table
printf '#dmg\n10 -100 -100 1e-05 0.2\n10 -90 -100 2e-05 0.4\n' > build-fuzz/corpus/seed-damage
# The target works in a scratch directory of its own: absolute paths for corpus and artifacts.
# Input errors print their one-line message on standard error, among the fuzzer's lines.
build="$PWD/build-fuzz"
"$build/input_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/" -print_final_stats=1 "$build/corpus"
