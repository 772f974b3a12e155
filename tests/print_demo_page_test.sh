#!/usr/bin/env bash
# scripts/print-demo-page.sh as a user runs it: from any folder, with an
# absolute or a relative build folder; and when the build folder or what it
# should hold is missing, a plain message, a failure status, and nothing
# written anywhere; the command it gives for building what is missing,
# pasted into a shell, builds that very folder, even at a path with a space.
# Then runs one after another in a build folder of its own whose path holds
# a space, where the demo folder must hold exactly the last run's results
# beside the files a user put there: none after a page Ghostscript cannot
# print or a page that is not there, every page image of a two-page document
# named in the last line, and no second page left when a one-page document
# follows, nor a page-<n>.png a user put there (a run removes every file
# named as a result, whoever wrote it).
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
mkdir -p "$work/empty" "$work/unbuilt" "$work/un built"
parent=$(dirname "$build") name=$(basename "$build")

# A build folder of its own, at a path with a space, holding the three
# programs the script runs, so that its demo folder holds nothing but what
# these rows put there: the user's own files, which must stay, and results.
own="$work/a build"
for program in vdserver/tests/vdserver_standin standins/opvpshim/libopvp_shim.so standins/oefplugin/oef_page_png; do
  mkdir -p "$own/$(dirname "$program")"
  ln -s "$build/$program" "$own/$program"
done
demo=$own/demo
users_files=("my notes.txt" "page-1.png" "page-draft.png")
mkdir -p "$demo"
for f in "${users_files[@]}"; do echo "the user's" >"$demo/$f"; done
echo garbage >"$work/bad.ps"
mkdir -p "$work/my pages"
printf '%s\n' '%!PS' '/Helvetica findfont 24 scalefont setfont' \
  '72 700 moveto (one) show showpage' '72 700 moveto (two) show showpage' >"$work/my pages/two pages.ps"

# What the demo folder must hold after a run that leaves the given number of
# page images: the user's files and that run's results, nothing else.
expected_listing() {
  local n
  {
    printf '%s\n' "${users_files[@]}"
    if [ "$1" -gt 0 ]; then
      printf '%s\n' printer-data.bin page.png
      for ((n = 2; n <= $1; ++n)); do echo "page-$n.png"; done
    fi
  } | LC_ALL=C sort | paste -sd ,
}

failures=0
# why | folder to run in | build argument | page argument (none: the default) | exit status |
# output must hold | page images left in $demo (none: not checked) | folder that must stay empty |
# files put in $demo just before the run | the folder the printed build command must build
rows=(
  "from / with an absolute build folder|/|$build||0|Printed ||||"
  "from the build's parent with a relative one|$parent|$name||0|Printed ||||"
  "a good run in a build folder whose path has a space|$work|a build||0|Printed |1|||"
  "a page Ghostscript cannot print, right after a good run|$work|a build|bad.ps|1|Ghostscript could not print|0|||"
  "a two-page document at a path with spaces|$work/my pages|../a build|two pages.ps|0|2 page images: |2|||"
  "a one-page document right after the two-page one, beside a user's page-7.png and page-12.png|/|$own||0|page image: |1||page-7.png page-12.png|"
  "a page that is not there, right after a good run|$work|a build|no such page.ps|1|no page no such page.ps|0|||"
  "a relative build folder that is not there|$work/empty|build||1|no build folder build||$work/empty||"
  "a build folder without the demos built|$work|unbuilt||1|build them with: ||$work/unbuilt||$work/unbuilt"
  "a build folder without the demos built, at a path with a space|$work|un built||1|build them with: ||$work/un built||$work/un built"
)
for row in "${rows[@]}"; do
  IFS='|' read -r why folder argument page want_status want_said want_pages stays_empty put hint_builds <<<"$row"
  rm -f "$build/demo/printer-data.bin" "$build/demo/page.png"
  read -ra put <<<"$put"
  for f in "${put[@]}"; do echo "the user's" >"$demo/$f"; done
  arguments=("$argument")
  [ -z "$page" ] || arguments+=("$page")
  touch "$work/started"
  said=$(cd "$folder" && "$script" "${arguments[@]}" 2>&1)
  status=$?
  bad=""
  [ "$status" = "$want_status" ] || bad="status $status, want $want_status"
  [[ $said == *"$want_said"* ]] || bad="$bad; the output lacks '$want_said'"
  if [ "$want_status" = 0 ] && [ -z "$want_pages" ]; then
    [ -s "$build/demo/printer-data.bin" ] && [ -s "$build/demo/page.png" ] || bad="$bad; no printer data or page image"
  fi
  if [ -n "$want_pages" ]; then
    listing=$(find "$demo" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort | paste -sd ,)
    [ "$listing" = "$(expected_listing "$want_pages")" ] ||
      bad="$bad; the demo folder holds: $listing (want: $(expected_listing "$want_pages"))"
    # Every result is this run's, and every page image is named where it is.
    if [ "$want_pages" -gt 0 ]; then
      results=(printer-data.bin page.png)
      for ((n = 2; n <= want_pages; ++n)); do results+=("page-$n.png"); done
      for f in "${results[@]}"; do
        [ -s "$demo/$f" ] && [ "$demo/$f" -nt "$work/started" ] || bad="$bad; $f is not this run's"
        [[ $f == printer-data.bin || $said == *"$demo/$f"* ]] || bad="$bad; the output does not name $f"
      done
    fi
  fi
  if [ -n "$stays_empty" ] && [ -n "$(ls -A "$stays_empty")" ]; then
    bad="$bad; it wrote into $stays_empty: $(ls -A "$stays_empty")"
  fi
  if [ -n "$hint_builds" ]; then
    # The command as a shell reads it when pasted, run with a cmake that
    # prints each of its arguments in brackets.
    hint=$(sed -n 's/^build them with: //p' <<<"$said")
    words=$(bash -c 'cmake() { printf "[%s] " "$@"; }; eval "$1"' paste "$hint" 2>&1)
    [ -n "$hint" ] && [ "$words" = "$(printf '[%s] ' --build "$hint_builds" --target demos)" ] ||
      bad="$bad; pasted, '$hint' gives cmake the words $words"
  fi
  if [ -n "$bad" ]; then
    echo "FAILED: $why: ${bad#; }"
    echo "  said: $said"
    failures=$((failures + 1))
  fi
done
echo "$((${#rows[@]} - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
