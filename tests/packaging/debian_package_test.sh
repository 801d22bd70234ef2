#!/usr/bin/env bash
# Checks what each Debian package in PACKAGE_DIR holds, unpacks them into a
# scratch root (as dpkg would, without installing) and runs the hosts from
# there: segue, and melt and gst-launch-1.0 with the unpacked adapters where
# they were built.
#   debian_package_test.sh PACKAGE_DIR FFMPEG
set -euo pipefail
ffmpeg="$2"
work=$(mktemp -d)
# A host that never ends its stream must fail the test, not fill the disk.
ulimit -f 200000
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

shopt -s nullglob
debs=("$1"/*.deb)
[ "${#debs[@]}" -gt 0 ] || fail "no .deb in $1"

root="$work/root"
declare -A contents
for deb in "${debs[@]}"; do
  name=$(dpkg-deb -f "$deb" Package)
  contents[$name]=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#')
  dpkg-deb -x "$deb" "$root"
  # Nothing from the test frameworks or the build tree.
  if grep -Eq 'gtest|gmock|/build|\.a$' <<<"${contents[$name]}"; then fail "$name holds build or test files"; fi
done

expect() { # PACKAGE REGEX: the package holds a path matching REGEX
  [ -n "${contents[$1]:-}" ] || fail "no package $1"
  grep -Eq "$2" <<<"${contents[$1]}" || fail "$1 lacks $2: $(tr '\n' ' ' <<<"${contents[$1]}")"
}
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# The plug-in is a module in a private folder, outside the linker's paths.
expect segue "^/usr/lib/$arch/segue/libsegue\.so$"
expect segue '^/usr/bin/segue$'
expect segue '^/usr/share/man/man1/segue\.1\.gz$'
expect segue-dev '^/usr/include/segue/trans_api\.h$'
expect segue-dev "^/usr/lib/$arch/pkgconfig/segue\.pc$"
expect segue-dev '^/usr/share/doc/segue-dev/examples/host_example\.c$'
# The users' README, short and compressed; not the source tree's manual.
expect segue '^/usr/share/doc/segue/README\.md\.gz$'
if grep -q '^/usr/share/doc/segue/README\.md$' <<<"${contents[segue]}"; then fail "segue holds an uncompressed README"; fi
readme=$(zcat "$root/usr/share/doc/segue/README.md.gz")
[ "${#readme}" -lt 8000 ] || fail "the users' README has ${#readme} bytes"
for name in "${!contents[@]}"; do
  expect "$name" "^/usr/share/doc/$name/copyright$"
  expect "$name" "^/usr/share/doc/$name/changelog\.Debian\.gz$"
done
deps=$(dpkg-deb -f "$(printf '%s\n' "${debs[@]}" | grep '/segue_')" Depends)
# What the README's commands for each package need, as relations.
relation() { # PACKAGE FIELD REGEX
  local deb
  deb=$(printf '%s\n' "${debs[@]}" | grep "/$1_") || return 0
  dpkg-deb -f "$deb" "$2" | grep -Eq "$3" || fail "$1's $2 ($(dpkg-deb -f "$deb" "$2")) lacks $3"
}
relation segue-dev Recommends '(^|[ ,|])pkgconf($|[ ,|])'
relation segue-mlt Suggests '(^|[ ,])melt($|[ ,])'
relation segue-gstreamer Suggests 'gstreamer1\.0-tools'

# The command line from the scratch root finds the unpacked plug-in.
grep -q 'libavcodec' <<<"$deps" || fail "segue's Depends lacks FFmpeg's libraries: $deps"
env -u SEGUE_PLUGIN "$root/usr/bin/segue" list >"$work/list.txt"
grep -q '^fade type$' "$work/list.txt" || fail "segue list: $(cat "$work/list.txt")"
grep -q 'drop_bounce' "$work/list.txt" || fail "segue list lacks drop_bounce"

# segue.pc gives the installed paths, clean, which the scratch root holds.
pc=$(find "$root" -name segue.pc | head -n 1)
cflags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags segue | tr -d " ")
[ "$cflags" = "-I/usr/include/segue" ] || fail "segue.pc's Cflags are $cflags"
[ -f "$root${cflags#-I}/trans_api.h" ] || fail "segue.pc's Cflags ($cflags) do not reach trans_api.h"
plugin=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --variable=plugin segue)
[ "$plugin" = "/usr/lib/$arch/segue/libsegue.so" ] || fail "segue.pc's plugin is $plugin"
[ -f "$root$plugin" ] || fail "the packages lack segue.pc's plugin $plugin"

"$ffmpeg" -v error -f lavfi -i "testsrc=size=160x120:rate=25" -frames:v 25 -pix_fmt yuv420p "$work/a.mp4"
"$ffmpeg" -v error -f lavfi -i "smptebars=size=160x120:rate=25" -frames:v 25 -pix_fmt yuv420p "$work/b.mp4"

if [ -n "${contents[segue-mlt]:-}" ]; then
  module=$(grep -E '/mlt-7/libmltsegue\.so$' <<<"${contents[segue-mlt]}") || fail "segue-mlt lacks libmltsegue.so"
  # Kdenlive's description of each transition, with its name and reverse switch.
  for name in fade wave h_random_line v_random_line drop_bounce; do
    expect segue-mlt "^/usr/share/kdenlive/transitions/segue_${name}\.xml$"
    grep -q "tag=\"segue\.${name}\"" "$root/usr/share/kdenlive/transitions/segue_${name}.xml" \
      || fail "segue_${name}.xml does not describe segue.${name}"
  done
  system=$(pkg-config --variable=moduledir mlt-framework-7)
  [ "$(dirname "$module")" = "$system" ] || fail "libmltsegue.so is not in MLT's module folder $system"
  # The system's modules but an installed segue-mlt's, with the unpacked one.
  sh "$(dirname "$0")/../support/mlt_module_folder.sh" "$system" "$root$module" "$work/mlt"
  ( cd "$work" && env -u SEGUE_PLUGIN MLT_REPOSITORY="$work/mlt" SDL_VIDEODRIVER=dummy \
      timeout 120 melt -silent -profile atsc_720p_25 a.mp4 in=0 out=24 -track b.mp4 in=0 out=24 \
      -transition segue.fade in=0 out=24 a_track=0 b_track=1 \
      -consumer avformat:mlt.mkv real_time=-1 vcodec=ffv1 pix_fmt=yuv420p an=1 ) >"$work/melt.log" 2>&1 \
    || { cat "$work/melt.log"; fail "melt"; }
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/mlt.mkv")
  [ "$frames" = 25 ] || fail "melt wrote $frames frames"
fi

if [ -n "${contents[segue-gstreamer]:-}" ]; then
  element=$(grep -E '/gstreamer-1\.0/libgstsegue\.so$' <<<"${contents[segue-gstreamer]}") || fail "segue-gstreamer lacks libgstsegue.so"
  system=$(pkg-config --variable=pluginsdir gstreamer-1.0)
  [ "$(dirname "$element")" = "$system" ] || fail "libgstsegue.so is not in GStreamer's plug-in folder $system"
  # GST_PLUGIN_PATH comes before the system's folder, whose libgstsegue.so
  # (of an installed segue-gstreamer) GStreamer then passes over.
  env -u SEGUE_PLUGIN GST_PLUGIN_PATH="$root$system" GST_REGISTRY="$work/registry.bin" \
    timeout 120 gst-launch-1.0 -q seguetransition name=mix transition=wave duration=1 ! video/x-raw,format=I420 \
      ! filesink location="$work/gst.yuv" \
      videotestsrc num-buffers=25 ! video/x-raw,format=I420,width=160,height=120,framerate=25/1 ! mix.sink_0 \
      videotestsrc num-buffers=25 pattern=ball ! video/x-raw,format=I420,width=160,height=120,framerate=25/1 ! mix.sink_1 \
    >"$work/gst.log" 2>&1 || { cat "$work/gst.log"; fail "gst-launch-1.0"; }
  size=$(stat -c %s "$work/gst.yuv")
  [ "$size" = $((25 * 160 * 120 * 3 / 2)) ] || fail "gst-launch-1.0 wrote $size bytes"
fi
echo "packages: ${!contents[*]}"
