#!/usr/bin/env bash
# Prints a small PostScript page the way a print job goes: Ghostscript's
# opvp device, the test driver library that forwards its calls to the
# driver server, the server over the stand-in printer-language layer (which
# draws the page) and the stand-in output-filter plug-in (which writes the
# bands compressed with the band codec). Then decodes the printer data and
# writes each page as a PNG.
#
# Usage: scripts/print-demo-page.sh [build folder] [page.ps]
# Runs from any folder. A relative build folder or page is taken from the
# folder it is run in; the defaults are the repository's build/ and
# examples/demo_page.ps. Writes <build folder>/demo/printer-data.bin and a
# page image per page: <build folder>/demo/page.png for the first, page-2.png,
# page-3.png, ... for the others; the last line names every one. Nothing at
# all is written when something it needs is missing.
#
# The demo folder holds one run's results only. A run first removes every
# file named as a result (printer-data.bin, page.png and page-<n>.png for
# n from 2, whichever run or user put it there; whatever else the folder
# holds stays), then writes into a temporary folder inside it and moves the
# results into place once every page is decoded, so a failed run leaves no
# results at all, never a half-written file under a result's name.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
page=${2:-$repo/examples/demo_page.ps}
out=""
work=""

# Removes every file of the demo folder named as a result, whoever wrote
# it: the printer data, page.png and page-<n>.png for n from 2 (the names
# the decoder gives pages 2 and on), and nothing else.
remove_results() {
  local f n
  rm -f -- "$out/printer-data.bin" "$out/page.png"
  for f in "$out"/page-*.png; do
    n=${f##*/page-}
    n=${n%.png}
    if [[ $n =~ ^([2-9]|[1-9][0-9]+)$ ]]; then rm -f -- "$f"; fi
  done
}
cleanup() {
  if [ -n "$work" ]; then rm -rf -- "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
fail() {
  echo "print-demo-page.sh: $*" >&2
  if [ -n "$out" ] && [ -d "$out" ]; then remove_results; fi
  exit 1
}
[ -d "$build" ] || fail "no build folder $build (give the build folder as the first argument)"
build=$(cd "$build" && pwd)
out=$build/demo
[ -f "$page" ] || fail "no page $page"
page=$(cd "$(dirname "$page")" && pwd)/$(basename "$page")
command -v gs >/dev/null || fail "Ghostscript (gs) is not installed: apt-get install ghostscript"

server=$build/vdserver/tests/vdserver_standin
shim=$build/standins/opvpshim/libopvp_shim.so
decoder=$build/standins/oefplugin/oef_page_png
missing=()
for f in "$server" "$shim" "$decoder"; do [ -e "$f" ] || missing+=("$f"); done
if [ ${#missing[@]} -gt 0 ]; then
  # Quoted for the shell, so that the line can be pasted as it stands
  # whatever the build folder's path holds (a space, say).
  fail "not built: ${missing[*]}
build them with: cmake --build $(printf %q "$build") --target demos"
fi

mkdir -p "$out"
remove_results
# Inside the demo folder, so that moving the results into place is a rename.
work=$(mktemp -d "$out/.print-demo-page.XXXXXX")
export VDSERVER_SHIM_SERVER=$server
export V5PL_STANDIN_RENDER=1 OEF_STANDIN_VASP=1
# Ghostscript reads a % in the output file name as a page-number format; %%
# is a plain %.
gs -q -r150 -dBATCH -dNOPAUSE -dSAFER -sDEVICE=opvp -sDriver="$shim" \
  -sModel=TW-K100 -sJobInfo="QZOEFLibName=oef_standin;QZColorMode=mono;QZPrtColorSpace=RGB;Resolution=150" \
  -sOutputFile="${work//%/%%}/printer-data.bin" "$page" || fail "Ghostscript could not print $page through $shim"
decoded=$("$decoder" "$work/printer-data.bin" "$work/page.png") ||
  fail "the printer data Ghostscript wrote for $page could not be decoded"
bands=$(grep -cv '^page ' <<<"$decoded" || true)
pages=$(grep -c '^page ' <<<"$decoded" || true)

images=("$out/page.png")
for ((n = 2; n <= pages; ++n)); do images+=("$out/page-$n.png"); done
bytes=$(stat -c %s "$work/printer-data.bin")
for result in printer-data.bin "${images[@]##*/}"; do
  mv -f -T -- "$work/$result" "$out/$result" || fail "could not move $result into $out"
done

if [ "$pages" -eq 1 ]; then
  said="page image: ${images[0]}"
else
  said="$pages page images: ${images[0]}"
  for image in "${images[@]:1}"; do said+=", $image"; done
fi
echo "Printed $page: $bytes bytes of printer data in $bands bands; $said"
