# Shared by the scripts: package installation and preset runs.
# shellcheck shell=bash

SEGUE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SEGUE_JOBS="${SEGUE_JOBS:-$(nproc 2>/dev/null || echo 2)}"

say() { printf '==> %s\n' "$*" >&2; }

# Runs a command as root: directly, through sudo, or not at all.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo -n "$@"
  else
    return 1
  fi
}

_apt_updated=0
# Installs the Debian packages among the arguments that are not installed yet.
# Without root or sudo it names them and returns non-zero, which stops the
# calling script (set -e) before a build that would lack them.
# A first argument --with-recommends installs their recommended packages too.
ensure_packages() {
  local recommends=--no-install-recommends
  if [ "${1:-}" = --with-recommends ]; then
    recommends=
    shift
  fi
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  say "installing: ${missing[*]}"
  if ! command -v apt-get >/dev/null 2>&1; then
    say "apt-get is not available; please install: ${missing[*]}"
    return 1
  fi
  if [ "$_apt_updated" -eq 0 ]; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq || { say "cannot run apt-get as root; please install: ${missing[*]}"; return 1; }
    _apt_updated=1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $recommends "${missing[@]}" >/dev/null
}

# Adds a foreign dpkg architecture (i386 for Wine's 32-bit side) once.
ensure_architecture() {
  dpkg --print-foreign-architectures | grep -qx "$1" && return 0
  as_root dpkg --add-architecture "$1" && _apt_updated=0
}

# Configures, builds and tests one preset: its workflow preset, exactly as
# docs/building-and-contributing.md's "Building by hand" runs it, on
# SEGUE_JOBS jobs.
# ThreadSanitizer's runtime now and then fails to map its shadow memory
# when the address space is laid out at random ("failed to allocate"), so
# the tsan preset runs without that randomisation where setarch can turn it
# off.
run_workflow() {
  say "preset $1"
  local wrapper=()
  if [ "$1" = tsan ] && command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
    wrapper=(setarch "$(uname -m)" -R)
  fi
  CMAKE_BUILD_PARALLEL_LEVEL="$SEGUE_JOBS" CTEST_PARALLEL_LEVEL="$SEGUE_JOBS" "${wrapper[@]}" cmake --workflow --preset "$1"
}

# Fuzzes the target that the fuzz preset built for $1 seconds, from the seed
# corpus in fuzz/corpus; new inputs go to build-fuzz/corpus, crashing ones to
# build-fuzz/artifacts. Fails if any input fails.
run_fuzzer() {
  local seconds="$1"
  case "$seconds" in
    ''|*[!0-9]*) say "fuzzing time must be a whole number of seconds, not '$seconds'"; return 2 ;;
  esac
  mkdir -p build-fuzz/corpus build-fuzz/artifacts build-fuzz/empty-tmp
  local log=build-fuzz/fuzz.log
  say "fuzzing for ${seconds} s"
  # An empty temporary directory: no trace library is found there.
  local status=0
  TMPDIR="$SEGUE_ROOT/build-fuzz/empty-tmp" ./build-fuzz/segue_fuzz \
    -max_total_time="$seconds" -max_len=64 -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/artifacts/ build-fuzz/corpus fuzz/corpus >"$log" 2>&1 || status=$?
  local runs
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log" >&2
    say "fuzzing failed after ${runs:-?} executions; inputs in build-fuzz/artifacts"
    return 1
  fi
  say "fuzzing: ${runs:-?} executions in ${seconds} s, none failed"
}

BASE_PACKAGES=(cmake make g++ libgtest-dev libbenchmark-dev)
# The segue command line: FFmpeg's libraries (libavfilter's graphs for each
# clip's pictures) and tools, and CLI11; strace for its test that outputs are
# synced before they are named.
HOST_PACKAGES=(pkg-config libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev libswresample-dev libavutil-dev libcli11-dev ffmpeg strace)
# The GStreamer element: GStreamer's development files, and gst-launch-1.0,
# gst-inspect-1.0 and the base plug-ins (filesrc, rawvideoparse) for its tests.
GSTREAMER_PACKAGES=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base)
# scripts/bench: GNU time measures the peak memory of renders.
BENCH_PACKAGES=(time)
# Cross compilers for Windows and Wine, 64- and 32-bit, to run their tests.
# Wine comes with its recommended libraries, as on the machines it was tried on.
WINDOWS_PACKAGES=(mingw-w64 wine wine64 wine32:i386)
# The demo page's test: headless Chromium driven by puppeteer-core from npm.
BROWSER_PACKAGES=(chromium)

# Chromium, and Node.js with npm unless a Node.js with its own npm is there
# already (Debian's npm package conflicts with such builds). The demo page's
# test says that it is skipped where they cannot be had.
ensure_browser() {
  ensure_packages "${BROWSER_PACKAGES[@]}" || say "Chromium cannot be installed: the demo page test will be skipped"
  if ! command -v npm >/dev/null 2>&1; then
    ensure_packages nodejs npm || say "npm cannot be installed: the demo page test will be skipped"
  fi
}
# The WebAssembly modules (the wasm preset, and the live gallery of `segue
# demo`): Debian's emscripten, whose tools run on Node.js, and npm to pack
# segue-wasm (unless a Node.js with its own npm is there, as above).
WASM_PACKAGES=(emscripten nodejs)
ensure_wasm() {
  ensure_packages "${WASM_PACKAGES[@]}" || say "emscripten cannot be installed: no WebAssembly build, and segue demo's page has no live gallery"
  if ! command -v npm >/dev/null 2>&1; then
    ensure_packages npm || say "npm cannot be installed: the wasm preset cannot pack segue-wasm, and segue demo writes no studio page"
  fi
}
# The packages: CPack's Debian generator and its dependency scan, Debian's
# checker, and help2man and man for the manual page.
PACKAGING_PACKAGES=(dpkg-dev file lintian help2man man-db)
# The MLT module: MLT 7's development files, and melt to test it.
MLT_PACKAGES=(libmlt-dev melt)
