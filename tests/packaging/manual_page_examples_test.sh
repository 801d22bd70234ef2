#!/usr/bin/env bash
# Every example in segue(1)'s EXAMPLES runs as written with the built segue,
# on clips of the names it uses made by ffmpeg: it exits 0 and warns of
# nothing. A player at the end of a pipe (ffplay) is replaced by ffmpeg
# reading the same stream, which must decode.
#   manual_page_examples_test.sh SEGUE PAGE FFMPEG
set -euo pipefail
segue="$1"
page="$2"
ffmpeg="$3"
fail() { echo "FAIL: $*" >&2; exit 1; }
text=$(MANWIDTH=1000 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | col -b) || fail "man cannot read $page"
examples=$(awk '$0 == "EXAMPLES" { on = 1; next } on && /^[A-Z]/ { exit } on && /^ +segue / { sub(/^ +/, ""); print }' <<<"$text")
[ -n "$examples" ] || fail "the page has no examples"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
clip() { "$ffmpeg" -v error -nostdin -y "$@" || fail "ffmpeg cannot make a clip: $*"; }
clip -f lavfi -i testsrc2=s=320x180:r=25:d=3 -f lavfi -i sine=d=3 -pix_fmt yuv420p a.mp4
clip -f lavfi -i smptebars=s=320x180:r=25:d=3 -pix_fmt yuv420p b.mp4
clip -f lavfi -i testsrc2=s=320x180:r=25:d=3 -f lavfi -i sine=f=300:d=3 -pix_fmt yuv420p intro.mp4
clip -f lavfi -i mandelbrot=s=320x180:r=25 -f lavfi -i sine=f=500:d=5 -t 5 -c:v ffv1 talk.mkv
clip -f lavfi -i testsrc=s=320x180 -frames:v 1 photo.jpg
clip -f lavfi -i smptehdbars=s=320x180:r=25:d=3 outro.mov

segue() { "$segue" "$@"; }
ffplay() { "$ffmpeg" -v error -nostdin -i "$@" -f null -; }
export -f segue ffplay
export segue ffmpeg
while IFS= read -r example; do
  status=0
  bash -o pipefail -c "$example" >stdout 2>stderr || status=$?
  [ "$status" -eq 0 ] || fail "'$example' exits with $status: $(cat stderr)"
  if grep -qi 'warning' stderr; then fail "'$example' warns: $(cat stderr)"; fi
  echo "ran: $example"
  rm -rf ./*.y4m demo
done <<<"$examples"
