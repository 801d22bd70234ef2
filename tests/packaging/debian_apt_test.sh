#!/usr/bin/env bash
# Installs the Debian packages in PACKAGE_DIR with `apt-get install`, runs the
# installed hosts, then `apt-get purge`s them and checks that nothing is left:
# no file or folder of theirs, no record in dpkg's database.
#
# It all happens in a mount namespace of its own whose /usr, /etc and /var
# are overlays over the machine's: the machine, and the tests running beside
# this one (which read MLT's and GStreamer's system folders), never see the
# packages, whatever the outcome. Needs root and overlay mounts; exits 77
# (skipped) without them.
# With the packages installed it runs debian_package_test.sh too, which must
# take the unpacked hosts, not the installed ones.
# Packages of segue already on the machine (a developer's) are purged inside
# the overlays first, so that the test installs afresh, and what it leaves
# is judged against the overlays after that purge: only what its own
# install and purge changed. --machine-has NAME... first installs those of
# the packages in a namespace of their own, as such a machine.
#   debian_apt_test.sh PACKAGE_DIR FFMPEG [--machine-has NAME...]
set -euo pipefail
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
folders=(usr etc var)

if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || skip "apt-get needs root"
  command -v apt-get >/dev/null && command -v unshare >/dev/null || skip "needs apt-get and unshare"
  unshare --mount --propagation private true 2>/dev/null || skip "cannot make a mount namespace"
  shopt -s nullglob
  debs=("$(realpath "$1")"/*.deb)
  [ "${#debs[@]}" -gt 0 ] || fail "no .deb in $1"
  work=$(mktemp -d /tmp/segue-apt-test-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  status=0
  machine=()
  if [ "${3:-}" = --machine-has ]; then machine=("${@:4}"); fi
  unshare --mount --propagation private bash "$0" --inside "$work" "$2" "${#machine[@]}" "${machine[@]}" "${debs[@]}" \
    || status=$?
  exit "$status"
fi

work="$2"
ffmpeg="$3"
machine=("${@:5:$4}")
shift $((4 + $4))
debs=("$@")
mount -t tmpfs tmpfs "$work" || skip "cannot mount in a namespace of its own"
for folder in "${folders[@]}"; do
  mkdir -p "$work/$folder/machine" "$work/$folder/upper" "$work/$folder/work"
  # The machine's folder stays in view below, to tell new entries from old.
  mount --bind "/$folder" "$work/$folder/machine"
  mount -t overlay overlay -o "lowerdir=$work/$folder/machine,upperdir=$work/$folder/upper,workdir=$work/$folder/work" \
    "/$folder" || skip "cannot mount an overlay over /$folder"
done

names=()
for deb in "${debs[@]}"; do names+=("$(dpkg-deb -f "$deb" Package)"); done
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -y -q --no-install-recommends -o Dpkg::Use-Pty=0)
installed() { dpkg-query -W -f '${Status}' "$1" 2>/dev/null | grep -q ' installed$'; }

# A machine with some of the packages: installed here, then the test in a
# namespace of its own over this one.
if [ "${#machine[@]}" -gt 0 ]; then
  chosen=()
  for deb in "${debs[@]}"; do
    for name in "${machine[@]}"; do
      [ "$(dpkg-deb -f "$deb" Package)" != "$name" ] || chosen+=("$deb")
    done
  done
  "${apt[@]}" install "${chosen[@]}" >"$work/machine.log" 2>&1 || { cat "$work/machine.log"; fail "apt-get install on the machine"; }
  for name in "${machine[@]}"; do installed "$name" || fail "the machine lacks $name"; done
  mkdir "$work/test"
  unshare --mount --propagation private bash "$0" --inside "$work/test" "$ffmpeg" 0 "${debs[@]}"
  exit
fi

# The machine's own segue packages go first; the overlays as they are then
# are the state to come back to.
present=()
for name in "${names[@]}"; do if installed "$name"; then present+=("$name"); fi; done
if [ "${#present[@]}" -gt 0 ]; then
  "${apt[@]}" purge "${present[@]}" >"$work/machine-purge.log" 2>&1 \
    || { cat "$work/machine-purge.log"; fail "apt-get purge of the machine's ${present[*]}"; }
fi
snapshot() {
  for folder in usr etc; do
    (cd "$work/$folder/upper" && find . -mindepth 1 -printf "/$folder/%P %y\n")
  done | sort
}
snapshot >"$work/before.txt"
"${apt[@]}" install "${debs[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install"; }
for name in "${names[@]}"; do
  [ "$(dpkg-query -W -f '${Status}' "$name")" = "install ok installed" ] || fail "$name is not installed"
done

# The installed hosts find the installed plug-in.
env -u SEGUE_PLUGIN segue list >"$work/list.txt" 2>&1 || { cat "$work/list.txt"; fail "segue list"; }
grep -q '^fade type$' "$work/list.txt" || fail "segue list: $(cat "$work/list.txt")"
[ -f "$(pkg-config --variable=plugin segue)" ] || fail "pkg-config's plugin $(pkg-config --variable=plugin segue) is missing"
man -w segue >/dev/null || fail "no manual page segue(1)"
# segue-dev's example, built as its first lines say, loads the installed
# plug-in from pkg-config's path.
if [[ " ${names[*]} " == *" segue-dev "* ]] && command -v cc >/dev/null; then
  example=/usr/share/doc/segue-dev/examples/host_example.c
  [ -f "$example" ] || fail "no $example"
  build=$(sed -n 's/^ \* *\(cc host_example\.c .*\)\\$/\1/p' "$example")
  more=$(sed -n '/^ \* *cc host_example\.c /{n;s/^ \* *//p}' "$example")
  [ -n "$build" ] && [ -n "$more" ] || fail "$example does not say how to build it"
  (cd "$work" && cp "$example" . && eval "$build $more" && ./host_example) >"$work/example.log" 2>&1 \
    || { cat "$work/example.log"; fail "segue-dev's host example"; }
  grep -q 'luma 125' "$work/example.log" || fail "the host example: $(cat "$work/example.log")"
fi
if [[ " ${names[*]} " == *" segue-gstreamer "* ]]; then
  env -u SEGUE_PLUGIN GST_REGISTRY="$work/registry.bin" gst-inspect-1.0 seguetransition >"$work/gst.log" 2>&1 \
    || { cat "$work/gst.log"; fail "gst-inspect-1.0 seguetransition"; }
  grep -q 'drop_bounce' "$work/gst.log" || fail "the installed element lacks drop_bounce: $(cat "$work/gst.log")"
fi
if [[ " ${names[*]} " == *" segue-mlt "* ]]; then
  env -u SEGUE_PLUGIN melt -query transitions >"$work/melt.log" 2>&1 || { cat "$work/melt.log"; fail "melt -query"; }
  grep -q 'segue\.drop_bounce' "$work/melt.log" || fail "the installed MLT module lacks segue.drop_bounce: $(cat "$work/melt.log")"
fi
bash "$(dirname "$0")/debian_package_test.sh" "$(dirname "${debs[0]}")" "$ffmpeg" >"$work/unpacked.log" 2>&1 \
  || { cat "$work/unpacked.log"; fail "the unpacked packages beside the installed ones"; }

"${apt[@]}" purge "${names[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "apt-get purge"; }
for name in "${names[@]}"; do
  state=$(dpkg-query -W -f '${Status}' "$name" 2>/dev/null || true)
  case "$state" in "" | "unknown ok not-installed" | "purge ok not-installed") ;; *) fail "$name is left as '$state'" ;; esac
  left=$(find /var/lib/dpkg/info -name "$name.*" -o -name "$name:*.*")
  [ -z "$left" ] || fail "dpkg keeps $left"
done
# Of /usr and /etc, the overlays hold what they held before the install,
# and beside it only folders the machine had.
while read -r path type; do
  folder=${path#/}; folder=${folder%%/*}
  rest=${path#/"$folder"}
  [ "$type" = d ] && [ -d "$work/$folder/machine$rest" ] || fail "left behind: $path"
done < <(comm -13 "$work/before.txt" <(snapshot))
echo "installed and purged: ${names[*]}"
