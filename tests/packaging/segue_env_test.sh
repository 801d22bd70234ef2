#!/usr/bin/env bash
# segue-env runs the hosts on a segue that neither MLT nor GStreamer
# searches: the build tree's (BUILD_DIR/segue-env), and an install under a
# scratch prefix, whose install names the script in one line. An install
# into the frameworks' own folders (prefix /usr, staged with DESTDIR) needs
# and gets no script.
#   segue_env_test.sh BUILD_DIR FFMPEG
set -euo pipefail
build=$(realpath "$1")
ffmpeg="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ulimit -f 200000
fail() { echo "FAIL: $*" >&2; exit 1; }
# Nothing of the caller's own settings, and a cache of the test's own.
unset SEGUE_PLUGIN GST_PLUGIN_PATH GST_REGISTRY MLT_REPOSITORY MLT_DATA
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" SDL_VIDEODRIVER=dummy
mkdir -p "$HOME"

"$ffmpeg" -v error -f lavfi -i "color=red:size=160x120:rate=25" -frames:v 10 -pix_fmt yuv420p "$work/a.mp4"
"$ffmpeg" -v error -f lavfi -i "smptebars=size=160x120:rate=25" -frames:v 10 -pix_fmt yuv420p "$work/b.mp4"

# ENV PREFIX_BIN: the hosts through ENV find segue's plug-in, command line,
# MLT services and GStreamer element, the ones below PREFIX_BIN.
check_hosts() {
  local env="$1" where="$2"
  "$env" sh -c 'command -v segue; printf "%s\n" "$SEGUE_PLUGIN"' >"$work/which.txt"
  [ "$(sed -n 1p "$work/which.txt")" = "$where/segue" ] || fail "$env: segue is $(sed -n 1p "$work/which.txt")"
  [ -f "$(sed -n 2p "$work/which.txt")" ] || fail "$env: SEGUE_PLUGIN is $(sed -n 2p "$work/which.txt")"
  "$env" segue list | grep -q '^fade type$' || fail "$env segue list"

  "$env" melt -query transitions >"$work/query.txt" 2>&1 || { cat "$work/query.txt"; fail "$env melt -query"; }
  grep -q 'segue\.wave' "$work/query.txt" || fail "$env: melt lacks segue.wave: $(cat "$work/query.txt")"
  # A fade from a red clip to a still one: its first frame is red, its last
  # the bars. Were segue.fade unknown, melt would drop it without a word and
  # show the bars throughout.
  rm -f "$work/out.mkv"
  ( cd "$work" && timeout 120 "$env" melt -silent -profile atsc_720p_25 a.mp4 in=0 out=9 -track b.mp4 in=0 out=9 \
      -transition segue.fade in=0 out=9 a_track=0 b_track=1 \
      -consumer avformat:out.mkv real_time=-1 vcodec=ffv1 pix_fmt=yuv420p an=1 ) >"$work/melt.log" 2>&1 \
    || { cat "$work/melt.log"; fail "$env melt"; }
  "$ffmpeg" -v error -i "$work/out.mkv" -f framemd5 - | grep -v '^#' | awk -F, '{print $NF}' >"$work/frames.txt"
  [ "$(wc -l <"$work/frames.txt")" = 10 ] || fail "$env melt wrote $(wc -l <"$work/frames.txt") frames"
  [ "$(head -n 1 "$work/frames.txt")" != "$(tail -n 1 "$work/frames.txt")" ] || fail "$env melt wrote a plain cut"

  "$env" gst-inspect-1.0 seguetransition >"$work/gst.txt" 2>&1 || { cat "$work/gst.txt"; fail "$env gst-inspect-1.0"; }
  grep -q 'drop_bounce' "$work/gst.txt" || fail "$env: the element lacks drop_bounce"
  filename=$(sed -n 's/^ *Filename *//p' "$work/gst.txt")
  [[ "$filename" == "$3"/* ]] || fail "$env: GStreamer loads $filename, not the one in $3"
}

# The build tree, for one command and, from standard input, for a shell.
check_hosts "$build/segue-env" "$build" "$build"
out=$(SHELL=/bin/sh "$build/segue-env" <<<'echo "$MLT_REPOSITORY|$GST_PLUGIN_PATH"' 2>/dev/null)
[ "$out" = "$build/mlt-repository|$build/gstreamer" ] || fail "the shell of segue-env has $out"
# The settings for the current shell, and a GST_PLUGIN_PATH of the user's
# kept after the build's folder.
out=$(GST_PLUGIN_PATH=/opt/elsewhere sh -c 'eval "$("$0" --print)"; printf "%s" "$GST_PLUGIN_PATH"' "$build/segue-env")
[ "$out" = "$build/gstreamer:/opt/elsewhere" ] || fail "segue-env --print gives GST_PLUGIN_PATH=$out"

# An install under a prefix of its own: the install says in one line to use
# its segue-env, which then runs the installed hosts.
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }
note=$(grep -v -e "^-- Installing: " -e "^-- Up-to-date: " "$work/install.log" | grep -F "$prefix/bin/segue-env") || fail "the install names no segue-env: $(cat "$work/install.log")"
[ "$(wc -l <<<"$note")" = 1 ] || fail "the install's note is not one line: $note"
grep -q 'MLT and GStreamer' <<<"$note" || fail "the note does not name both frameworks: $note"
check_hosts "$prefix/bin/segue-env" "$prefix/bin" "$prefix/lib"

# Under /usr, the modules land in the frameworks' folders: no note, no script.
DESTDIR="$work/staged" cmake --install "$build" --prefix /usr >"$work/install-usr.log" 2>&1 \
  || { cat "$work/install-usr.log"; fail "cmake --install --prefix /usr"; }
if grep -q 'segue-env' "$work/install-usr.log"; then fail "an install under /usr names segue-env"; fi
[ ! -e "$work/staged/usr/bin/segue-env" ] || fail "an install under /usr has segue-env"
[ -e "$work/staged/usr/bin/segue" ] || fail "the staged install lacks segue"
echo "segue-env runs the hosts from the build and from $prefix"
