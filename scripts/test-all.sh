#!/usr/bin/env bash
# The whole test suite (what CI runs), in three builds:
#
#  native  x86-64 under AddressSanitizer and UndefinedBehaviorSanitizer: every
#          test, both engine configurations.
#  i386    -m32: the tests whose outcome can differ on i386, for both engine
#          configurations: record layouts and sizes, the arithmetic of the
#          kernels, movers and codecs, byte order, the wire format, the
#          exported-symbol lists, the seed replays of the parsers. That is
#          every test but the comparisons with Little CMS (no 32-bit Little
#          CMS: TW_ORACLES=OFF) and tests labelled `native_only` (those that
#          run Ghostscript). Where the kernel runs 32-bit programs directly,
#          native_only tests run here too, as they cost little; where they
#          need qemu-i386, they are not even built and run only in the native
#          build, and neither are the legacy configuration's copies of the
#          engine tests (label legacy_copy): there the legacy library is
#          tested on i386 by its own tests, its C client and its symbol
#          list, and the code it shares through the current copies (see
#          cmake/TwHelpers.cmake). TW_I386_EMULATOR=qemu-i386
#          takes the emulated path on any machine: run it so before a
#          submission, as the next machine may have no 32-bit support.
#
#  fuzz    clang libFuzzer: only the fuzz targets and what they link; each
#          target runs for TW_FUZZ_SECONDS (default 5) on its seeds: a smoke
#          run that shows every target builds, reads its seeds and mutates
#          them. Every seed also replays in the native build under both
#          sanitizers, so these seconds only add fresh mutations; a hunt for
#          new inputs is a run with a larger TW_FUZZ_SECONDS.
#
# Test programs' own sources are compiled at -O0 in every build, and the few
# whose own code computes heavily (declared OPTIMIZED in their CMake files)
# at -O1 in every build: a test source is compiled the same way natively and
# for i386, with or without an emulator, so a warning only one optimisation
# level finds fails the build on every machine or on none. Each test
# program's sources form one translation unit (a unity build). The code
# under test is compiled at -O1 everywhere.
#
# In the native build the test sources carry AddressSanitizer without its
# use-after-scope checks, and no UndefinedBehaviorSanitizer; the code under
# test carries both whole.
#
# All builds use the "Check" build type (-O1, line tables only, frame
# pointers) and -Werror; ccache is used when installed (in its depend mode,
# so a miss costs no extra preprocessor run). The three configure steps run
# side by side, the builds and tests one after the other. Every stage prints its
# wall time and the last line sums them up. Exits non-zero on any failure.
#
# First the missing packages of scripts/packages.txt are installed when run
# as root (scripts/ensure-packages.sh; on a machine with everything
# installed it calls no apt-get); as another user a missing package stops
# the run with the command to install it. CMAKE_BUILD_PARALLEL_LEVEL sets
# the number of build and test jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${TW_BUILD_ROOT:-$root/build-ci}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
fuzz_seconds=${TW_FUZZ_SECONDS:-5}
mkdir -p "$out"

common=(-G Ninja -DCMAKE_BUILD_TYPE=Check -DTW_WERROR=ON)

# Stage timing: every stage is timed, and the summary is printed even when a
# stage fails, so a red run still shows where the time went.
summary=()
started=$EPOCHREALTIME
current=""
seconds_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }
stage() {
  local name=$1
  shift
  current=$name
  echo
  echo "=== $name ==="
  local t0=$EPOCHREALTIME
  "$@"
  local took
  took=$(seconds_since "$t0")
  summary+=("$(printf '%-22s %7s s' "$name" "$took")")
  echo "--- $name: $took s"
  current=""
}
# ctest with its summary line kept for the final report.
counts=()
run_tests() {
  local label=$1
  shift
  local log="$out/ctest-$label.log" status=0
  ctest "$@" --output-on-failure | tee "$log" || status=$?
  counts+=("$label: $(grep -E 'tests passed|tests failed' "$log" | tail -n 1)")
  return $status
}
report() {
  local rc=$?
  echo
  echo "=== summary ==="
  local line
  for line in "${summary[@]}"; do echo "$line"; done
  for line in "${counts[@]}"; do echo "tests $line"; done
  if [ -n "$current" ]; then echo "FAILED in stage: $current"; fi
  echo "total $(seconds_since "$started") s with $jobs jobs, exit status $rc"
}
trap report EXIT

# The three configure steps run side by side: each runs its compiler checks
# one after another on a single core, while the builds after them use every
# core. Each one's output is shown in order once all have finished.
configure_all() {
  local -a names=(native i386 fuzz) pids=()
  cmake -S . -B "$out/native-asan" "${common[@]}" -DTW_SANITIZE=ON \
    > "$out/configure-native.log" 2>&1 & pids+=($!)
  cmake -S . -B "$out/i386" "${common[@]}" -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 \
    -DTW_ORACLES=OFF "${emulator[@]}" > "$out/configure-i386.log" 2>&1 & pids+=($!)
  env CC=clang CXX=clang++ cmake -S . -B "$out/fuzz" "${common[@]}" -DTW_FUZZ=ON \
    -DTW_ORACLES=OFF -DTW_FUZZ_SECONDS="$fuzz_seconds" > "$out/configure-fuzz.log" 2>&1 & pids+=($!)
  local status=0 i
  for i in 0 1 2; do
    wait "${pids[$i]}" || { status=1; echo "(the ${names[$i]} configure failed)"; }
    echo "(output of the ${names[$i]} configure)"
    cat "$out/configure-${names[$i]}.log"
  done
  return $status
}
stage "packages" scripts/ensure-packages.sh

# i386 programs run directly where the kernel allows it, else under qemu.
# TW_I386_EMULATOR overrides the probe (e.g. "qemu-i386" to try the
# emulated split on a machine that runs 32-bit programs).
emulator=()
if [ -n "${TW_I386_EMULATOR:-}" ]; then
  emulator=(-DCMAKE_CROSSCOMPILING_EMULATOR="$TW_I386_EMULATOR")
else
  printf 'int main(void){return 0;}\n' > "$out/probe.c"
  gcc -m32 "$out/probe.c" -o "$out/probe" && { "$out/probe" 2>/dev/null || emulator=(-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-i386); }
  rm -f "$out/probe.c" "$out/probe"
fi

stage "configure" configure_all

stage "native build" cmake --build "$out/native-asan" -j "$jobs"
native_tests() {
  local -x ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  local -x UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_tests native --test-dir "$out/native-asan" -j "$jobs"
}
stage "native test" native_tests

stage "i386 build" cmake --build "$out/i386" -j "$jobs"
stage "i386 test" run_tests i386 --test-dir "$out/i386" -j "$jobs"

stage "fuzz build" cmake --build "$out/fuzz" -j "$jobs"
stage "fuzz test (${fuzz_seconds}s each)" run_tests fuzz --test-dir "$out/fuzz" -j "$jobs"
