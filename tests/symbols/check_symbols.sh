#!/bin/sh
# Compares the dynamic symbols a library defines with the expected lists in a
# folder (every *.txt file in it, one symbol a line, # comments allowed).
# A line prefixed "i386:" or "x86_64:" counts only for that architecture
# (type-encoded names differ where size_t is part of the signature); a line
# prefixed "optional:" may or may not be exported (vague-linkage vtables of
# abstract classes, emitted or not by the compiler's choice).
# With TW_UPDATE_SYMBOLS=1 it prints the actual list instead of comparing.
set -eu
lib=$1
dir=$2
arch=$3
actual=$(mktemp)
expected=$(mktemp)
trap 'rm -f "$actual" "$expected"' EXIT
# Linker and sanitizer runtime symbols are not part of the interface, nor
# are weak instantiations of standard-library templates: namespace std keeps
# default visibility, so whether one is exported depends only on whether the
# optimiser inlined it (std::rotate on bytes is emitted at -O1, not at -O2).
nm -D --defined-only "$lib" \
  | awk '!($(NF-1) ~ /^[WVu]$/ && $NF ~ /^_Z(N|NK)?St/) {print $NF}' \
  | grep -v -E '^(_init|_fini|_edata|_end|__bss_start|__asan_.*|__ubsan_.*|__sanitizer_.*|__lsan_.*|___asan_.*|__odr_asan\..*)$' \
  | LC_ALL=C sort -u > "$actual"
if [ "${TW_UPDATE_SYMBOLS:-0}" = 1 ]; then cat "$actual"; exit 0; fi
cat "$dir"/*.txt 2>/dev/null | sed -e 's/#.*//' -e 's/[[:space:]]*$//' | grep -v '^$' \
  | awk -v arch="$arch" '/^[a-z0-9_]+: / { split($0, p, ": "); if (p[1] == arch || p[1] == "optional") print p[2]; next } { print }' \
  | LC_ALL=C sort -u > "$expected" || true
optional=$(cat "$dir"/*.txt 2>/dev/null | sed -n 's/^optional: *//p' | tr '\n' ' ')
for sym in $optional; do
  grep -qx "$sym" "$actual" || echo "$sym" >> "$actual"
done
LC_ALL=C sort -u -o "$actual" "$actual"
if ! diff -u "$expected" "$actual"; then
  echo "exported symbols of $(basename "$lib") differ from $dir (- expected, + actual)"
  exit 1
fi
echo "$(wc -l < "$actual") exported symbols match"
