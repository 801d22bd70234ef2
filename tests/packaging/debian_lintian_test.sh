#!/usr/bin/env bash
# Debian's checker on every package in PACKAGE_DIR, with its informational and
# pedantic tags: nothing at all to report.
#   debian_lintian_test.sh PACKAGE_DIR
set -euo pipefail
shopt -s nullglob
debs=("$1"/*.deb)
[ "${#debs[@]}" -gt 0 ] || { echo "FAIL: no .deb in $1" >&2; exit 1; }
exec lintian --display-info --pedantic --fail-on error,warning,info,pedantic "${debs[@]}"
