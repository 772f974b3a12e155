#!/usr/bin/env bash
# The package check both README commands run first (scripts/ensure-packages.sh),
# row by row: who runs it, whether it is a dry run, the list, and what it
# must then do. apt-get and id are stood in for on PATH, so nothing is
# installed and a root run can be played by any user; dpkg-query is the
# machine's own, asked about packages every Debian system has (bash,
# coreutils) and one none has.
#
# Usage: ensure_packages_test.sh SCRIPT WORK
set -uo pipefail
script=$1 work=$2
rm -rf "$work"
mkdir -p "$work/bin"
if ! command -v dpkg-query >/dev/null; then
  echo "no dpkg-query: not a Debian system"
  exit 77
fi
cat >"$work/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "$*" >>"$TW_FAKE_APT_LOG"
FAKE
cat >"$work/bin/id" <<'FAKE'
#!/bin/sh
[ "$1" = -u ] && echo "$TW_FAKE_UID"
FAKE
chmod +x "$work/bin/apt-get" "$work/bin/id"
printf 'bash\ncoreutils\n' >"$work/installed.txt"
printf '# a comment\n\nbash  # installed\ntw-no-such-package\ncoreutils\n' >"$work/missing.txt"

failures=0
# why | uid | dry run | list | exit status | apt-get calls (; between) | output must hold
rows=(
  "everything installed, root: no apt-get|0||installed|0||all 2 of installed.txt installed"
  "everything installed, a user: nothing to ask|1000||installed|0||all 2 of installed.txt installed"
  "one missing, root: update once, install only it|0||missing|0|update;install -y tw-no-such-package|installing tw-no-such-package"
  "one missing, a user: the command to run, no apt-get|1000||missing|1||sudo sh -c 'apt-get update && apt-get install -y tw-no-such-package'"
  "dry run as root: the decision only|0|1|missing|0||as root it would run: apt-get update && apt-get install -y tw-no-such-package"
  "dry run as a user: the decision only|1000|1|missing|0||not root, so it would ask for: apt-get update && apt-get install -y tw-no-such-package"
  "dry run set to 0 is no dry run|0|0|missing|0|update;install -y tw-no-such-package|installing"
)
for row in "${rows[@]}"; do
  IFS='|' read -r why uid dry list want_status want_apt want_said <<<"$row"
  log=$work/apt.log
  rm -f "$log"
  said=$(env PATH="$work/bin:$PATH" TW_FAKE_APT_LOG="$log" TW_FAKE_UID="$uid" TW_PACKAGES_DRY_RUN="$dry" \
    TW_PACKAGES_LIST="$work/$list.txt" "$script" 2>&1)
  status=$?
  apt=$( [ -f "$log" ] && paste -sd ';' "$log")
  if [ "$status" != "$want_status" ] || [ "$apt" != "$want_apt" ] || [[ $said != *"$want_said"* ]]; then
    echo "FAILED: $why"
    echo "  status $status (want $want_status); apt-get: '$apt' (want '$want_apt')"
    echo "  said: $said"
    failures=$((failures + 1))
  fi
done
echo "$((${#rows[@]} - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
