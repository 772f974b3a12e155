#!/usr/bin/env bash
# Installs what the project needs on Debian 12 (the missing packages of
# scripts/packages.txt, when run as root; otherwise it names the command),
# builds the five deliverables and what the demonstrations need (not the
# tests: scripts/test-all.sh builds and runs those), and runs the
# demonstrations. Runs from any folder; builds in the repository's build/.
#
# CMAKE_BUILD_PARALLEL_LEVEL sets the number of build jobs (default: one per
# core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target demos
./build/examples/engine_info
./build/examples/engine_info_legacy
./build/examples/color_list
scripts/print-demo-page.sh build
./build/examples/soft_proof build/soft_proof.ppm
