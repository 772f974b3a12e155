#!/usr/bin/env bash
# Installs what the project needs on Debian 12, builds the five deliverables
# and what the demonstrations need (not the tests: scripts/test-all.sh builds
# and runs those), and runs the demonstrations.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(build-essential cmake ninja-build g++-multilib clang libclang-rt-14-dev qemu-user
          liblcms2-dev liblcms2-utils icc-profiles-free colord-data libgs-common ghostscript
          libgtest-dev libgmock-dev googletest libbenchmark-dev zlib1g-dev python3 binutils ccache
          pkg-config)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target demos
./build/examples/engine_info
./build/examples/engine_info_legacy
scripts/print-demo-page.sh build
./build/examples/soft_proof build/soft_proof.ppm
