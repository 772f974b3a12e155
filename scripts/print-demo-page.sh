#!/usr/bin/env bash
# Prints a small PostScript page the way a print job goes: Ghostscript's
# opvp device, the test driver library that forwards its calls to the
# driver server, the server over the stand-in printer-language layer (which
# draws the page) and the stand-in output-filter plug-in (which writes the
# bands compressed with the band codec). Then decodes the printer data and
# writes the page as a PNG.
#
# Usage: scripts/print-demo-page.sh [build folder] [page.ps]
# Runs from any folder. A relative build folder or page is taken from the
# folder it is run in; the defaults are the repository's build/ and
# examples/demo_page.ps. Writes <build folder>/demo/printer-data.bin and
# <build folder>/demo/page.png, and nothing at all when something it needs
# is missing.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
page=${2:-$repo/examples/demo_page.ps}
fail() {
  echo "print-demo-page.sh: $*" >&2
  exit 1
}
[ -d "$build" ] || fail "no build folder $build (give the build folder as the first argument)"
build=$(cd "$build" && pwd)
[ -f "$page" ] || fail "no page $page"
page=$(cd "$(dirname "$page")" && pwd)/$(basename "$page")
command -v gs >/dev/null || fail "Ghostscript (gs) is not installed: apt-get install ghostscript"

server=$build/vdserver/tests/vdserver_standin
shim=$build/standins/opvpshim/libopvp_shim.so
decoder=$build/standins/oefplugin/oef_page_png
missing=()
for f in "$server" "$shim" "$decoder"; do [ -e "$f" ] || missing+=("$f"); done
if [ ${#missing[@]} -gt 0 ]; then
  fail "not built: ${missing[*]}
build them with: cmake --build $build --target demos"
fi

out=$build/demo
mkdir -p "$out"
export VDSERVER_SHIM_SERVER=$server
export V5PL_STANDIN_RENDER=1 OEF_STANDIN_VASP=1
gs -q -r150 -dBATCH -dNOPAUSE -dSAFER -sDEVICE=opvp -sDriver="$shim" \
  -sModel=TW-K100 -sJobInfo="QZOEFLibName=oef_standin;QZColorMode=mono;QZPrtColorSpace=RGB;Resolution=150" \
  -sOutputFile="$out/printer-data.bin" "$page" || fail "Ghostscript could not print $page through $shim"
bands=$("$decoder" "$out/printer-data.bin" "$out/page.png" | grep -cv '^page ')
echo "Printed $page: $(stat -c %s "$out/printer-data.bin") bytes of printer data in $bands bands; page image: $out/page.png"
