#!/usr/bin/env bash
# Makes the Debian packages of a build with CPack into OUT, emptied first, for
# the packaging tests that read them.
#   make_debian_packages.sh BUILD_DIR OUT
set -euo pipefail
build="$1"
out="$2"
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; echo "FAIL: cpack" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"
shopt -s nullglob
debs=("$out"/*.deb)
[ "${#debs[@]}" -gt 0 ] || { echo "FAIL: cpack made no .deb" >&2; exit 1; }
printf '%s\n' "${debs[@]##*/}"
