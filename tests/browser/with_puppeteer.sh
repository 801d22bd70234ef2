#!/bin/sh
# Runs a browser test script with node once puppeteer-core is installed
# beside this file, from the committed lock file, on the first run; exits 77
# (skipped) where there is no Chromium. Tests that start at once take turns
# at the install (flock), so that one npm ci does not pull the folder from
# under another.
#   with_puppeteer.sh SCRIPT [ARGS...]
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v chromium >/dev/null 2>&1 && ! command -v chromium-browser >/dev/null 2>&1; then
  echo "SKIPPED: no chromium on PATH (scripts/test installs Debian's chromium package)"
  exit 77
fi
(
  flock 9
  if [ ! -f "$here/node_modules/puppeteer-core/package.json" ]; then
    cd "$here" && npm ci --no-audit --no-fund --loglevel=error
  fi
) 9>"$here/.install.lock"
exec node "$@"
