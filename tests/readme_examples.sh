#!/usr/bin/env bash
# The README's C examples as a user copies them: the colour-list example is
# examples/color_list.c word for word, built by the project and run here
# (white must come out as no ink); every other C block of the README is
# compiled on its own against one engine library's headers.
#
# Usage: readme_examples.sh README COLOR_LIST_SOURCE COLOR_LIST_PROGRAM WORK CC "CFLAGS" INCLUDE...
set -euo pipefail
readme=$1 source=$2 program=$3 work=$4 cc=$5 cflags=$6
shift 6
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work"

# Every ```c block of the README into its own file, in order.
awk -v dir="$work" '
  /^```c$/ { n++; file = sprintf("%s/block%d.c", dir, n); inside = 1; next }
  /^```$/ && inside { inside = 0; close(file); next }
  inside { print > file }
' "$readme"
blocks=("$work"/block*.c)
[ -e "${blocks[0]}" ] || fail "no C block in $readme"

includes=()
for dir in "$@"; do includes+=(-I "$dir"); done
found=0
for block in "${blocks[@]}"; do
  if grep -q '^int main' "$block"; then
    cmp -s "$block" "$source" || fail "the README's colour-list example differs from $source: $(diff "$block" "$source" | head -5)"
    found=1
  else
    # shellcheck disable=SC2086
    "$cc" $cflags -std=c11 -Wall -Wextra -Werror "${includes[@]}" -c "$block" -o "${block%.c}.o" ||
      fail "the README's C block $(basename "$block") does not compile"
  fi
done
[ "$found" = 1 ] || fail "the README holds no colour-list example (a C block with main)"

if [ ! -e /usr/share/color/icc/ghostscript/srgb.icc ]; then
  case "${CI:-}" in true | 1) fail "Ghostscript's ICC profiles are not installed (required in CI)" ;; esac
  echo "Ghostscript's ICC profiles are not installed: color_list not run (a failure when CI=true)"
  exit 77
fi
out=$(${TW_EMULATOR:-} "$program") || fail "color_list failed"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 4 ] || fail "color_list printed: $out"
read -r -a white <<<"$(printf '%s\n' "$out" | head -n 1)"
[ "${white[*]}" = "65535 65535 65535 -> 0 0 0 0" ] || fail "white became: ${white[*]}"
echo "README examples: ${#blocks[@]} C blocks"
