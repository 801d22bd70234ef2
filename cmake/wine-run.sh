#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGS...]
#
# The prefix is private to one build tree and is created on first use, without
# a display and without the Mono and Gecko installers, so that a fresh machine
# runs the tests unattended. Wine picks its 32- or 64-bit side by the program.
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY 2>/dev/null || true
if [ ! -f "$prefix/.segue-ready" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -f "$prefix/.segue-ready" ]; then
      wineboot -i >/dev/null 2>&1
      touch "$prefix/.segue-ready"
    fi
  ) 9>"$prefix.lock"
fi
exec wine "$@"
