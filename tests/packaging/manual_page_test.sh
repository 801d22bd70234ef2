#!/usr/bin/env bash
# The manual page segue(1) that the build made says what the built segue's
# --help says: every command with its usage, the shared options, and each
# command's own arguments and options under its usage. It also has the
# sections that the help does not give: exit status, environment, examples
# and see also.
#   manual_page_test.sh SEGUE PAGE
set -euo pipefail
segue="$1"
page="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
# One line per entry: no wrapping, so no hyphenation either.
text=$(MANWIDTH=1000 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 | col -b) || fail "man cannot read $page"
if grep -q '^troff:\|^man:' <<<"$text"; then fail "man warns: $(grep '^troff:\|^man:' <<<"$text")"; fi
# The first word of every argument line of a help text: -x,--name or NAME.
arguments() { sed -n 's/^  \(-[a-zA-Z],\)\{0,1\}\(--[a-z][a-z-]*\|[A-Z][A-Z]*\) .*/\2/p'; }

help=$("$segue" --help)
commands=$(sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z-]*\)  .*/\1/p' <<<"$help")
[ -n "$commands" ] || fail "no commands in segue --help"
options=$(sed -n '/^SUBCOMMANDS\|^   Subcommands:$/q;p' <<<"$text")
for option in $(arguments <<<"$help"); do
  grep -qwe "$option" <<<"$options" || fail "the page's options lack $option"
done
for command in $commands; do
  usage=$("$segue" "$command" --help | sed -n 's/^Usage: //p')
  # The command's part: from its usage to the next command's.
  part=$(awk -v usage="$usage:" 'index($0, usage) == 4 { on = 1; next } on && /^   segue / { exit } on' <<<"$text")
  [ -n "$part" ] || fail "the page lacks the command '$usage'"
  for argument in $("$segue" "$command" --help | arguments); do
    grep -qwe "$argument" <<<"$part" || grep -qwe "$argument" <<<"$options" \
      || fail "the page lacks $argument of segue $command"
  done
done
# A section's text: from its heading to the next heading.
section() { awk -v heading="$1" '$0 == heading { on = 1; next } on && /^[A-Z]/ { exit } on' <<<"$text"; }
for heading in 'EXIT STATUS' ENVIRONMENT EXAMPLES 'SEE ALSO'; do
  [ -n "$(section "$heading")" ] || fail "the page has no $heading"
done
for code in 0 2; do
  grep -qx " *$code *[A-Z].*" <<<"$(section 'EXIT STATUS')" || fail "EXIT STATUS lacks status $code"
done
for variable in SEGUE_PLUGIN TMPDIR; do
  grep -qw "$variable" <<<"$(section ENVIRONMENT)" || fail "ENVIRONMENT lacks $variable"
done
for command in $commands; do
  grep -q "^ *segue $command\b" <<<"$(section EXAMPLES)" || fail "EXAMPLES has none of segue $command"
done
echo "segue(1) covers: $(tr '\n' ' ' <<<"$commands")"
