#!/usr/bin/env bash
# Configures and builds Vyrant (Release) into ./build: everything (the program, tools, tests and
# benchmarks), or only the targets named, for example "scripts/build.sh vyrant".
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ "$#" -gt 0 ]; then
  cmake --build build -j"$(nproc)" --target "$@"
else
  cmake --build build -j"$(nproc)"
fi
