#!/usr/bin/env bash
# Prints a small PostScript page the way a print job goes: Ghostscript's
# opvp device, the test driver library that forwards its calls to the
# driver server, the server over the stand-in printer-language layer (which
# draws the page) and the stand-in output-filter plug-in (which writes the
# bands compressed with the band codec). Then decodes the printer data and
# writes the page as a PNG.
#
# Usage: scripts/print-demo-page.sh [build folder] [page.ps]
set -euo pipefail
build=${1:-build}
page=${2:-examples/demo_page.ps}
out="$build/demo"
mkdir -p "$out"
export VDSERVER_SHIM_SERVER="$PWD/$build/vdserver/tests/vdserver_standin"
export V5PL_STANDIN_RENDER=1 OEF_STANDIN_VASP=1
gs -q -r150 -dBATCH -dNOPAUSE -dSAFER -sDEVICE=opvp -sDriver="$PWD/$build/standins/opvpshim/libopvp_shim.so" \
  -sModel=TW-K100 -sJobInfo="QZOEFLibName=oef_standin;QZColorMode=mono;QZPrtColorSpace=RGB;Resolution=150" \
  -sOutputFile="$out/printer-data.bin" "$page"
bands=$("$build/standins/oefplugin/oef_page_png" "$out/printer-data.bin" "$out/page.png" | grep -cv '^page ')
echo "Printed $page: $(stat -c %s "$out/printer-data.bin") bytes of printer data in $bands bands; page image: $out/page.png"
