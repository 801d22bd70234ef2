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
      # A first boot on a busy machine now and then fails; it is tried once
      # more after stopping what the first left running, and its output is
      # shown if that fails too.
      if ! wineboot -i >"$prefix.boot.log" 2>&1; then
        wineserver -k >/dev/null 2>&1 || true
        wineboot -i >"$prefix.boot.log" 2>&1 || { cat "$prefix.boot.log" >&2; exit 1; }
      fi
      wineserver -w
      touch "$prefix/.segue-ready"
    fi
  ) 9>"$prefix.lock"
fi

# A client can lose its wineserver when it connects just as the server of
# the prefix shuts down after its last client: Wine then says "wine client
# error" on standard error and the program is cut off or never starts. Such
# a run, a failure of Wine's own that its message names, is repeated once.
# Any other failure is the program's and is passed on as it is, a status of
# 139 (SIGSEGV) too: Wine 8 has been seen to fault in its own code as a
# 32-bit process ends, but nothing tells that from a real crash, which a
# second run must not hide. The output of a run is passed on only when it
# counts, so that a test list is never read twice.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
wine "$@" >"$out" 2>"$err" || status=$?
if [ "$status" -ne 0 ] && grep -q '^wine client error' "$err"; then
  echo "wine-run.sh: Wine lost its wineserver (status $status); running $1 once more" >&2
  status=0
  wine "$@" >"$out" 2>"$err" || status=$?
fi
cat "$out"
cat "$err" >&2
exit "$status"
