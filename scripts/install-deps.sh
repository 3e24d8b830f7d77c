#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build, test and run Vyrant.
set -euo pipefail
# openssh-server and iproute2: the two hosts of the multi-host tests (tests/parallel/multihost);
# openmpi-bin and libopenmpi-dev: the MPI transport and its test.
packages=(cmake g++ make libgtest-dev libbenchmark-dev pvm pvm-dev gnuplot-nox openssh-server
          iproute2 openmpi-bin libopenmpi-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
