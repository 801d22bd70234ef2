#!/usr/bin/env bash
# Debian's checker on every package in PACKAGE_DIR, with its informational and
# pedantic tags: nothing at all to report.
#   debian_lintian_test.sh PACKAGE_DIR [LINTIAN_OPTIONS...]
set -euo pipefail
shopt -s nullglob
folder="$1"
shift
debs=("$folder"/*.deb)
[ "${#debs[@]}" -gt 0 ] || { echo "FAIL: no .deb in $folder" >&2; exit 1; }
exec lintian --display-info --pedantic --fail-on error,warning,info,pedantic "$@" "${debs[@]}"
