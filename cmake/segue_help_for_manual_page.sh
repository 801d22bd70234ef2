#!/bin/sh
# Runs as `segue_help_for_manual_page.sh SEGUE ARGS...` in place of segue for
# help2man: segue's own --help, then each command's usage with its
# description and the arguments and options of its own (those shared with
# every command are listed once, above). Other arguments go to segue itself.
set -e
segue="$1"
shift
if [ "$*" != --help ]; then exec "$segue" "$@"; fi
common=$(mktemp)
trap 'rm -f "$common"' EXIT
"$segue" --help | tee "$common"
commands=$(sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z-]*\)  .*/\1/p' "$common")
[ -n "$commands" ] || { echo "no commands in segue --help" >&2; exit 1; }
for command in $commands; do
  help=$("$segue" "$command" --help)
  # Its usage as a heading, its description, then every argument line but the
  # section headings and the common options.
  printf '\n%s:\n  %s\n\n' "$(printf '%s\n' "$help" | sed -n 's/^Usage: //p')" "$(printf '%s\n' "$help" | sed -n 1p)"
  printf '%s\n' "$help" | sed -e 1d -e '/^Usage: /d' -e '/^[A-Z][a-z]*:$/d' -e '/^$/d' -e '/^  -h,--help /d' \
    | grep -vxF -f "$common" || true
done
