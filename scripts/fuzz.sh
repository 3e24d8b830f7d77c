#!/usr/bin/env bash
# Fuzzes the input reader and set-up with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer for SECONDS (default 60): builds tests/fuzz/input_fuzzer with clang
# into ./build-fuzz and runs it on a corpus seeded with the example inputs (kept in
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
# The target works in a scratch directory of its own: absolute paths for corpus and artifacts.
# Input errors print their one-line message on standard error, among the fuzzer's lines.
build="$PWD/build-fuzz"
"$build/input_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/" -print_final_stats=1 "$build/corpus"
