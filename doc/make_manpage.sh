#!/bin/sh
# Makes the manual page heraldix(1): the template TEMPLATE with
#   @USAGE@     the usage text as the program prints it (app/usage.txt)
#   @EXAMPLES@  the README's command-line examples ("## Command line")
#   @EXIT@      the README's exit-code table, with what each code means to the
#               event console
#   @SETTINGS@  the README's table of registry values ("## Configuration")
# Usage: make_manpage.sh TEMPLATE USAGE_TXT README OUTPUT
set -eu
template=$1 usage=$2 readme=$3 output=$4

# Markdown inline text to roff: `code` and **strong** in bold, backslashes
# and leading dots escaped.
inline() {
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' \
      -e 's/\*\*\([^*]*\)\*\*/\\fB\1\\fR/g' -e 's/`\([^`]*\)`/\\fB\1\\fR/g' \
      -e "s/^\\([.']\\)/\\\\\\&\\1/"
}

# The lines of the README section whose heading is $1, up to the next "## ".
section() {
  awk -v head="$1" '$0 == head { on = 1; next } on && /^## / { exit } on' "$readme"
}

# Table rows "| a | b | c |" after the header row that starts with $1, as
# tab-separated fields.
table() {
  awk -v head="$1" '
    index($0, head) == 1 { on = 1; getline; next }
    on && !/^\|/ { exit }
    on { sub(/^\| */, ""); sub(/ *\|$/, ""); gsub(/ *\| */, "\t"); print }'
}

usage_block() {
  echo ".nf"
  echo ".ta 8n 16n"
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e '1{/^$/d}' "$usage"
  echo ".fi"
}

examples_block() {
  # A line with only a comment goes on with the comment of the line above.
  section "## Command line" | awk '
    /^    / { on = 1
              line = substr($0, 5); command = line; comment = ""
              if ((i = index(line, "# ")) > 0) { command = substr(line, 1, i - 1); comment = substr(line, i + 2) }
              sub(/ +$/, "", command)
              if (command == "") { comments[n] = comments[n] " " comment; next }
              n++; commands[n] = command; comments[n] = comment; next }
    on { exit }
    END { for (i = 1; i <= n; i++) printf "%s\t%s\n", commands[i], comments[i] }' | inline |
    while IFS="$(printf '\t')" read -r command comment; do
      printf '.TP\n\\fB%s\\fR\n%s\n' "$command" "$comment"
    done
}

exit_block() {
  section "## Command line" | table "| code | meaning |" | inline |
    while IFS="$(printf '\t')" read -r code meaning console; do
      printf '.TP\n.B %s\n%s.\nTo the event console: %s.\n' "$code" "$meaning" "$console"
    done
}

settings_block() {
  section "## Configuration" | table "| value | meaning |" | inline |
    while IFS="$(printf '\t')" read -r value meaning; do
      printf '.TP\n%s\n%s.\n' "$value" "$meaning"
    done
}

tmp=$output.tmp
: >"$tmp"
while IFS= read -r line; do
  case "$line" in
    @USAGE@) usage_block ;;
    @EXAMPLES@) examples_block ;;
    @EXIT@) exit_block ;;
    @SETTINGS@) settings_block ;;
    *) printf '%s\n' "$line" ;;
  esac
done <"$template" >"$tmp"
for mark in "Command line" "Configuration"; do
  grep -q "^## $mark\$" "$readme" || { echo "make_manpage: README has no \"## $mark\"" >&2; exit 1; }
done
mv "$tmp" "$output"
