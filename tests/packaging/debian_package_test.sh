#!/usr/bin/env bash
# Makes the Debian packages of a build with CPack, checks what each holds,
# unpacks them into a scratch root (as dpkg would, without installing) and
# runs the hosts from there: segue, and melt and gst-launch-1.0 with the
# unpacked adapters where they were built.
#   debian_package_test.sh BUILD_DIR FFMPEG
set -euo pipefail
build="$1"
ffmpeg="$2"
work=$(mktemp -d)
# A host that never ends its stream must fail the test, not fill the disk.
ulimit -f 200000
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
shopt -s nullglob
debs=("$work"/out/*.deb)
[ "${#debs[@]}" -gt 0 ] || fail "cpack made no .deb"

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
expect segue '^/usr/lib/(.*/)?libsegue\.so$'
expect segue '^/usr/include/segue/trans_api\.h$'
expect segue '^/usr/lib/(.*/)?pkgconfig/segue\.pc$'
expect segue '^/usr/share/doc/segue/copyright$'
expect segue '^/usr/bin/segue$'
deps=$(dpkg-deb -f "$(printf '%s\n' "${debs[@]}" | grep '/segue_')" Depends)

# The command line from the scratch root finds the unpacked plug-in.
grep -q 'libavcodec' <<<"$deps" || fail "segue's Depends lacks FFmpeg's libraries: $deps"
env -u SEGUE_PLUGIN "$root/usr/bin/segue" list >"$work/list.txt"
grep -q '^fade type$' "$work/list.txt" || fail "segue list: $(cat "$work/list.txt")"
grep -q 'drop_bounce' "$work/list.txt" || fail "segue list lacks drop_bounce"

# segue.pc from the scratch root points into it.
pc=$(find "$root" -name segue.pc | head -n 1)
cflags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags segue | tr -d " ")
[ -f "${cflags#-I}/trans_api.h" ] || fail "segue.pc's Cflags ($cflags) do not reach trans_api.h"

"$ffmpeg" -v error -f lavfi -i "testsrc=size=160x120:rate=25" -frames:v 25 -pix_fmt yuv420p "$work/a.mp4"
"$ffmpeg" -v error -f lavfi -i "smptebars=size=160x120:rate=25" -frames:v 25 -pix_fmt yuv420p "$work/b.mp4"

if [ -n "${contents[segue-mlt]:-}" ]; then
  module=$(grep -E '/mlt-7/libmltsegue\.so$' <<<"${contents[segue-mlt]}") || fail "segue-mlt lacks libmltsegue.so"
  system=$(pkg-config --variable=moduledir mlt-framework-7)
  [ "$(dirname "$module")" = "$system" ] || fail "libmltsegue.so is not in MLT's module folder $system"
  mkdir "$work/mlt"
  for entry in "$system"/*; do ln -s "$entry" "$work/mlt/"; done
  ln -s "$root$module" "$work/mlt/"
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
