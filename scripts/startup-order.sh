#!/usr/bin/env bash
# Writes src/cli/startup.order: the functions the command-line tools run on a short call, from
# the C library's start to the exit, one symbol a line. The tools are linked with their code laid
# out in this order, so that what a start runs lies together on a few pages rather than spread
# over the whole program: each page of code a process touches costs it a page fault and a page
# table entry, made at the start and undone at the exit.
#
# Run it after a change to what a plain call runs, on a Release build that has the tools:
#
#     scripts/startup-order.sh build-release
#
# It runs zolt-run on an image and on a source, and zolt-asm on a source, under valgrind's
# callgrind, which names every function that ran. valgrind's processor picks its own variants of
# the C library's string functions, so every variant of each one that ran is listed.
set -euo pipefail

build=${1:?usage: scripts/startup-order.sh BUILD_DIR}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tools=$build/src/cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '        .org $0200\n        LDX #0\nLOOP:   INX\n        STX $0901\n        CPX #100\n        BNE LOOP\n        BRK\n' \
  > "$work/short.s"
"$tools/zolt-asm" "$work/short.s" -o "$work/SHORT.ZLT"

calls=(
  "$tools/zolt-run $work/SHORT.ZLT"
  "$tools/zolt-run $work/short.s"
  "$tools/zolt-asm $work/short.s -o $work/again.zlt"
)
names=$work/names
: > "$names"
for call in "${calls[@]}"; do
  # shellcheck disable=SC2086  # the call's words
  valgrind --tool=callgrind --demangle=no --compress-strings=no --callgrind-out-file="$work/profile" \
    $call > /dev/null 2>&1 || true
  # Every function that ran or was called, without callgrind's recursion marks.
  sed -n -E "s/^c?fn=(.*)/\1/p" "$work/profile" | sed -E "s/'[0-9]+$//" >> "$names"
done

{
  grep -v -E '^\(below main\)|^0x' "$names"
  # The variants of the string functions (__memmove_evex_unaligned_erms and the rest), of each
  # family that ran.
  for family in $(sed -n -E 's/^__(mem[a-z]*|str[a-z]*|wmem[a-z]*|wcs[a-z]*|stp[a-z]*|rawmem[a-z]*)_.*/\1/p' "$names" | sort -u); do
    for tool in "$tools/zolt-run" "$tools/zolt-asm"; do
      nm "$tool" | awk '{print $NF}' | grep -E "^__${family}_" || true
    done
  done
} | awk '!seen[$0]++' > "$root/src/cli/startup.order"
echo "$(wc -l < "$root/src/cli/startup.order") functions in src/cli/startup.order"
