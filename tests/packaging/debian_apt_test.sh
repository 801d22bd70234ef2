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
#   debian_apt_test.sh PACKAGE_DIR FFMPEG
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
  unshare --mount --propagation private bash "$0" --inside "$work" "$2" "${debs[@]}" || status=$?
  exit "$status"
fi

work="$2"
ffmpeg="$3"
shift 3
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
"${apt[@]}" install "${debs[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install"; }
for name in "${names[@]}"; do
  [ "$(dpkg-query -W -f '${Status}' "$name")" = "install ok installed" ] || fail "$name is not installed"
done

# The installed hosts find the installed plug-in.
env -u SEGUE_PLUGIN segue list >"$work/list.txt" 2>&1 || { cat "$work/list.txt"; fail "segue list"; }
grep -q '^fade type$' "$work/list.txt" || fail "segue list: $(cat "$work/list.txt")"
[ -f "$(pkg-config --variable=plugin segue)" ] || fail "pkg-config's plugin $(pkg-config --variable=plugin segue) is missing"
man -w segue >/dev/null || fail "no manual page segue(1)"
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
# Of /usr and /etc, the overlays hold only folders the machine had before.
for folder in usr etc; do
  while IFS= read -r -d '' entry; do
    path=${entry#"$work/$folder/upper"}
    [ -d "$entry" ] && [ ! -L "$entry" ] && [ -d "$work/$folder/machine$path" ] || fail "left behind: /$folder$path"
  done < <(find "$work/$folder/upper" -mindepth 1 -print0)
done
echo "installed and purged: ${names[*]}"
