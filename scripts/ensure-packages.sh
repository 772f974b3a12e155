#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing.
#
# Nothing missing: says so in one line and calls no apt-get at all.
# Missing, run as root: one `apt-get update`, then `apt-get install` of the
# missing packages only.
# Missing, run as another user: names the command to run as root and exits
# with status 1, installing nothing.
#
# TW_PACKAGES_DRY_RUN=1 prints the decision and installs nothing (exit 0).
# TW_PACKAGES_LIST names another list (the tests use one of their own).
# Without dpkg-query (not Debian) the check is left out with a warning.
set -euo pipefail
list=${TW_PACKAGES_LIST:-$(cd "$(dirname "$0")" && pwd)/packages.txt}
dry_run=${TW_PACKAGES_DRY_RUN:-}
[ "$dry_run" = 0 ] && dry_run=""
say() { echo "packages: $*"; }

[ -r "$list" ] || {
  say "cannot read the package list $list" >&2
  exit 1
}
packages=()
while IFS= read -r line; do
  line=${line%%#*}
  for word in $line; do packages+=("$word"); done
done <"$list"

if ! command -v dpkg-query >/dev/null 2>&1; then
  say "no dpkg-query here (not Debian?): not checked; the build needs ${packages[*]}" >&2
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  say "all ${#packages[@]} of $(basename "$list") installed"
  exit 0
fi

command_line="apt-get update && apt-get install -y ${missing[*]}"
if [ "$(id -u)" != 0 ]; then
  if [ -n "$dry_run" ]; then
    say "dry run: missing ${missing[*]}; not root, so it would ask for: $command_line"
    exit 0
  fi
  say "missing ${missing[*]}. Install them as root, then run this again:" >&2
  echo "  sudo sh -c '$command_line'" >&2
  exit 1
fi
if [ -n "$dry_run" ]; then
  say "dry run: missing ${missing[*]}; as root it would run: $command_line"
  exit 0
fi
say "installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y "${missing[@]}" </dev/null
