#!/usr/bin/env bash
# scripts/print-demo-page.sh as a user runs it: from any folder, with an
# absolute or a relative build folder; and when the build folder or what it
# should hold is missing, a plain message, a failure status, and nothing
# written anywhere.
#
# Usage: print_demo_page_test.sh SCRIPT BUILD WORK
set -uo pipefail
script=$1 build=$2 work=$3
if ! command -v gs >/dev/null; then
  case "${CI:-}" in true | 1) echo "FAILED: Ghostscript (gs) is not installed (required in CI)"; exit 1 ;; esac
  echo "Ghostscript (gs) is not installed: skipped (a failure when CI=true)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/empty" "$work/unbuilt"
parent=$(dirname "$build") name=$(basename "$build")

failures=0
# why | folder to run in | build argument | exit status | output must hold | folder that must stay empty
rows=(
  "from / with an absolute build folder|/|$build|0|Printed |"
  "from the build's parent with a relative one|$parent|$name|0|Printed |"
  "a relative build folder that is not there|$work/empty|build|1|no build folder build|$work/empty"
  "a build folder without the demos built|$work|unbuilt|1|cmake --build $work/unbuilt --target demos|$work/unbuilt"
)
for row in "${rows[@]}"; do
  IFS='|' read -r why folder argument want_status want_said stays_empty <<<"$row"
  rm -f "$build/demo/printer-data.bin" "$build/demo/page.png"
  said=$(cd "$folder" && "$script" "$argument" 2>&1)
  status=$?
  bad=""
  [ "$status" = "$want_status" ] || bad="status $status, want $want_status"
  [[ $said == *"$want_said"* ]] || bad="$bad; the output lacks '$want_said'"
  if [ "$want_status" = 0 ]; then
    [ -s "$build/demo/printer-data.bin" ] && [ -s "$build/demo/page.png" ] || bad="$bad; no printer data or page image"
  fi
  if [ -n "$stays_empty" ] && [ -n "$(ls -A "$stays_empty")" ]; then
    bad="$bad; it wrote into $stays_empty: $(ls -A "$stays_empty")"
  fi
  if [ -n "$bad" ]; then
    echo "FAILED: $why: $bad"
    echo "  said: $said"
    failures=$((failures + 1))
  fi
done
echo "$((${#rows[@]} - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
