#!/usr/bin/env bash
# The whole test suite: the native build under AddressSanitizer and
# UndefinedBehaviorSanitizer, the i386 build, both engine configurations in
# each, and every fuzz target for a bounded time. Exits non-zero on any
# failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${TW_BUILD_ROOT:-$root/build-ci}
jobs=$(nproc)
fuzz_seconds=${TW_FUZZ_SECONDS:-20}

# i386 programs run directly where the kernel allows it, else under qemu.
emulator=()
printf 'int main(void){return 0;}\n' > "$out.probe.c" 2>/dev/null || { mkdir -p "$(dirname "$out")"; printf 'int main(void){return 0;}\n' > "$out.probe.c"; }
gcc -m32 "$out.probe.c" -o "$out.probe" && { "$out.probe" 2>/dev/null || emulator=(-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-i386); }
rm -f "$out.probe.c" "$out.probe"

step() { echo; echo "=== $* ==="; }

step "native build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B "$out/native-asan" -G Ninja -DTW_SANITIZE=ON
cmake --build "$out/native-asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$out/native-asan" -j "$jobs" --output-on-failure

step "i386 build"
cmake -S . -B "$out/i386" -G Ninja -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DTW_ORACLES=OFF "${emulator[@]}"
cmake --build "$out/i386" -j "$jobs"
ctest --test-dir "$out/i386" -j "$jobs" --output-on-failure

step "fuzz targets, ${fuzz_seconds}s each"
CC=clang CXX=clang++ cmake -S . -B "$out/fuzz" -G Ninja -DTW_FUZZ=ON -DTW_ORACLES=OFF \
  -DTW_FUZZ_SECONDS="$fuzz_seconds"
cmake --build "$out/fuzz" -j "$jobs"
ctest --test-dir "$out/fuzz" -j "$jobs" --output-on-failure
