#!/bin/sh
# Runs web_package_test.mjs from the build folder it was copied to: in node
# as it is, in Chromium once puppeteer-core is there (tests/browser).
chromium TARBALL PASS_RENDERER PLUGIN WORKDIR|chromium TARBALL PASS_RENDERER PLUGIN WORKDIR
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
if [ "$1" = chromium ]; then
  exec sh "$here/../browser/with_puppeteer.sh" "$here/web_package_test.mjs" "$@"
fi
exec node "$here/web_package_test.mjs" "$@"
