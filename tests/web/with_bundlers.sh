#!/bin/sh
# Runs bundlers_test.mjs once the bundlers are installed beside it, from
# tests/bundlers' committed lock file, on the first run (as the browser
# tests install puppeteer-core); exits 77 (skipped) where there is no
# Chromium.
#   with_bundlers.sh TARBALL WORKDIR
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
tools="$here/../bundlers"
if ! command -v chromium >/dev/null 2>&1 && ! command -v chromium-browser >/dev/null 2>&1; then
  echo "SKIPPED: no chromium on PATH (scripts/test installs Debian's chromium package)"
  exit 77
fi
for dir in "$tools" "$here/../browser"; do
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error && touch node_modules)
  fi
done
exec node "$here/bundlers_test.mjs" "$1" "$tools" "$2"
