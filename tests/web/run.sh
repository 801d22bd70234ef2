#!/bin/sh
# Runs web_package_test.mjs from the build folder it was copied to; for the
# Chromium run, installs puppeteer-core there from the committed lock file
# on the first run.
#   run.sh node|chromium TARBALL PASS_RENDERER PLUGIN WORKDIR
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
if [ "$1" = chromium ]; then
  if ! command -v chromium >/dev/null 2>&1 && ! command -v chromium-browser >/dev/null 2>&1; then
    echo "SKIPPED: no chromium on PATH (scripts/test installs Debian's chromium package)"
    exit 77
  fi
  if [ ! -f node_modules/puppeteer-core/package.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
exec node web_package_test.mjs "$@"
