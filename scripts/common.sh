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
# Without root or sudo it only reports them, and later steps fail clearly.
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

# Configures, builds and tests one preset.
run_workflow() {
  local preset="$1"
  say "preset $preset: configure"
  cmake --preset "$preset" >/dev/null
  say "preset $preset: build"
  cmake --build --preset "$preset" -j "$SEGUE_JOBS"
  say "preset $preset: test"
  ctest --preset "$preset" -j "$SEGUE_JOBS"
}

BASE_PACKAGES=(cmake make g++ libgtest-dev libbenchmark-dev)
# The segue command line: FFmpeg's libraries and tools, and CLI11.
HOST_PACKAGES=(pkg-config libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libcli11-dev ffmpeg)
# scripts/bench: GNU time measures the peak memory of renders.
BENCH_PACKAGES=(time)
# Cross compilers for Windows and Wine, 64- and 32-bit, to run their tests.
# Wine comes with its recommended libraries, as on the machines it was tried on.
WINDOWS_PACKAGES=(mingw-w64 wine wine64 wine32:i386)
# The packages: CPack's Debian generator and its dependency scan.
PACKAGING_PACKAGES=(dpkg-dev file)
