#!/bin/sh
# Runs demo_page_test.mjs from the build folder it was copied to: installs
# puppeteer-core there from the committed lock file on the first run.
#   run.sh DEMO [gallery|no-gallery]
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v chromium >/dev/null 2>&1 && ! command -v chromium-browser >/dev/null 2>&1; then
  echo "SKIPPED: no chromium on PATH (scripts/test installs Debian's chromium package)"
  exit 77
fi
cd "$here"
if [ ! -f node_modules/puppeteer-core/package.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node demo_page_test.mjs "$@"
