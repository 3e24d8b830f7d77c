#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
# PVM refuses to run as root unless told it may.
[ "$(id -u)" -ne 0 ] || export PVM_ALLOW_ROOT=1
cd build
ctest --output-on-failure -j"$(nproc)" "$@"
