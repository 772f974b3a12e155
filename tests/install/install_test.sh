#!/usr/bin/env bash
# The installed tree as its users meet it: install the build into a fresh
# prefix, check that every deliverable and public header is there under its
# soname and that nothing installed points into the build tree, start the
# installed server, then build a C client against the prefix alone, once
# with pkg-config and once with find_package, for each engine library, and
# run it; the one built with find_package runs again once its own project
# has installed it.
#
# Usage: install_test.sh BUILD LIBDIR WORK VKEPCM_DIR CC "CFLAGS" GENERATOR CMAKE
# (CFLAGS: the build's own flags, so that the client is compiled for the same
# word size and sanitizers as the libraries; VKEPCM_DIR: the folder of a
# conversion library for the server to start with.)
set -euo pipefail
build=$1 libdir=$2 work=$3 vkepcm_dir=$4 cc=$5 cflags=$6 generator=$7 cmake=$8
here=$(cd "$(dirname "$0")" && pwd)
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
run() { ${TW_EMULATOR:-} "$@"; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
lib=$prefix/$libdir
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"

for f in bin/vdserver include/bandpack.h include/vkiolib.h \
         include/TintwerkC/zyl_xform.h include/TintwerkC/zyl_config.h \
         include/Tintwerk/zyl_xform.h include/Tintwerk/zyl_config.h \
         "$libdir"/pkgconfig/TintwerkC.pc "$libdir"/pkgconfig/Tintwerk.pc \
         "$libdir"/pkgconfig/bandpack.pc "$libdir"/pkgconfig/vkiolib.pc \
         "$libdir"/cmake/Tintwerk/TintwerkConfig.cmake; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done

# Each library under its soname, and the name clients link by.
soname() { readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'; }
for row in TintwerkC:libTintwerkC.so.0 Tintwerk:libTintwerk.so.0 bandpack:libbandpack.so.1.0.0 vkiolib:; do
  name=${row%%:*} want=${row#*:}
  [ -e "$lib/lib$name.so" ] || fail "no link name lib$name.so"
  got=$(soname "$lib/lib$name.so")
  [ "$got" = "$want" ] || fail "lib$name.so: soname '$got', expected '$want'"
  [ -z "$want" ] || [ -f "$lib/$want" ] || fail "no file $want"
done

# No run path into the build tree (a run path relative to the file would do).
while IFS= read -r f; do
  path=$(readelf -d "$f" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
  case "$path" in
    "" | '$ORIGIN'*) ;;
    *) fail "$f carries the run path $path" ;;
  esac
done < <(find "$prefix/bin" "$lib" -maxdepth 1 -type f)

# The installed server runs (with a conversion library from outside the
# prefix, as on a printer host) and answers a bad option with its usage.
set +e
said=$(LD_LIBRARY_PATH=$vkepcm_dir run "$prefix/bin/vdserver" -x 2>&1)
status=$?
set -e
[ "$status" -eq 2 ] && [[ $said == Usage:* ]] || fail "installed vdserver -x: status $status, said: $said"

export PKG_CONFIG_PATH=$lib/pkgconfig
for engine in TintwerkC Tintwerk; do
  modules="$engine bandpack vkiolib"
  # shellcheck disable=SC2046,SC2086
  "$cc" $cflags -Wall -Wextra -Werror $(pkg-config --cflags $modules) "$here/client.c" \
    -o "$work/pkg_config_client_$engine" $(pkg-config --libs $modules)
  LD_LIBRARY_PATH=$lib run "$work/pkg_config_client_$engine"
done

"$cmake" -S "$here" -B "$work/cmake_client" -G "$generator" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" >"$work/cmake.log"
"$cmake" --build "$work/cmake_client" >>"$work/cmake.log"
[ "$(cat "$work/cmake_client/vdserver_path.txt")" = "$prefix/bin/vdserver" ] ||
  fail "Tintwerk::vdserver names $(cat "$work/cmake_client/vdserver_path.txt")"
for engine in TintwerkC Tintwerk; do
  run "$work/cmake_client/client_$engine"
done
# Installed by its own project, the client still finds the libraries, with
# nothing in the environment to help it.
"$cmake" --install "$work/cmake_client" --prefix "$work/client_prefix" >>"$work/cmake.log"
for engine in TintwerkC Tintwerk; do
  (unset LD_LIBRARY_PATH && run "$work/client_prefix/bin/client_$engine") ||
    fail "the client installed by its CMake project does not run"
done
