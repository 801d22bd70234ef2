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
# Wine 8 also faults in its own code now and then as a 32-bit process ends,
# after the program has finished: the Wine process dies of SIGSEGV (status
# 139), whereas a fault in the program ends it with status 5 (0xC0000005).
# Only where the program's own output says it finished (GoogleTest's
# "[  PASSED  ]" line, or a complete test list) is such a run repeated; any
# other status 139 is a crash, passed on as it is. The output of a run is
# passed on only when it counts, so that a test list is never read twice.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
finished() {
  grep -q '^\[  PASSED  \]' "$out" && return 0
  case " $* " in *" --gtest_list_tests "*) [ -s "$out" ] ;; *) return 1 ;; esac
}
status=0
wine "$@" >"$out" 2>"$err" || status=$?
if { [ "$status" -ne 0 ] && grep -q '^wine client error' "$err"; } ||
   { [ "$status" -eq 139 ] && finished "$@"; }; then
  echo "wine-run.sh: Wine itself failed (status $status); running $1 once more" >&2
  status=0
  wine "$@" >"$out" 2>"$err" || status=$?
fi
cat "$out"
cat "$err" >&2
exit "$status"
