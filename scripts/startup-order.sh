#!/usr/bin/env bash
# Writes src/cli/zolt-asm.order and src/cli/zolt-run.order: the functions each tool runs on its
# plain calls, from the C library's start to the exit, one symbol a line. Each tool is linked
# with its code laid out in its order, so that what a call runs lies together on a few pages
# rather than spread over the whole program: each page of code a process touches costs it a
# page fault and page table entries (the kernel maps the pages around a fault too), made at the
# start and undone at the exit. zolt-lsp, which starts once a session, takes zolt-asm's order.
#
# Run it after a change to what a plain call runs, on a Release build that has the tools:
#
#     scripts/startup-order.sh build-release
#
# It runs zolt-asm on a short source, on a student's program and on every example, then
# disassembles an image; zolt-run on an image and on a source; each one instruction at a time
# (scripts/first-run.c), which names every function of the tool in the order the call first runs
# it, on this processor. After what ran come the other variants of each string function that ran
# (__memmove_evex_unaligned_erms and the rest): another processor picks its own, and together they
# stay out of the way of the code every call runs.
set -euo pipefail

build=${1:?usage: scripts/startup-order.sh BUILD_DIR}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tools=$build/src/cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '        .org $0200\n        LDX #0\nLOOP:   INX\n        STX $0901\n        CPX #100\n        BNE LOOP\n        BRK\n' \
  > "$work/short.s"
"$tools/zolt-asm" "$work/short.s" -o "$work/SHORT.ZLT"

cc -O2 -o "$work/first-run" "$root/scripts/first-run.c"

# Writes the order of one tool from the calls given, each a string of words.
order() {
  local tool=$1 call
  shift
  nm -n -S --defined-only "$tools/$tool" > "$work/symbols"
  for call in "$@"; do
    # shellcheck disable=SC2086  # the call's words
    "$work/first-run" "$work/symbols" $call 2> /dev/null || true
  done > "$work/names"
  local variant='^__(mem[a-z]*|str[a-z]*|wmem[a-z]*|wcs[a-z]*|stp[a-z]*|rawmem[a-z]*)_(sse|avx|evex|erms|unaligned|ssse3)'
  {
    cat "$work/names"
    local family
    for family in $(sed -n -E "s/$variant.*/\1/p" "$work/names" | sort -u); do
      awk '{print $NF}' "$work/symbols" | grep -E "^__${family}_" || true
    done
  } | awk '!seen[$0]++' > "$root/src/cli/$tool.order"
  echo "$(wc -l < "$root/src/cli/$tool.order") functions in src/cli/$tool.order"
}

# A program as a student writes one: constants, a table, comments, a subroutine, each number base.
cat > "$work/student.s" <<'SOURCE'
; counts down on the port lights, then shows a table
*= $0200
PORT = $0901
COUNT = 10
START:  LDX #COUNT      ; how many
LOOP:   TXA
        STA PORT        ; the lights
        JSR PAUSE
        DEX
        BNE LOOP
        LDY #0
SHOW:   LDA TABLE,Y
        STA PORT
        INY
        CPY #TABLE_END-TABLE
        BNE SHOW
        BRK
PAUSE:  LDA #%00001111
        AND #$07
        RTS
TABLE:  .byte $01, 2, %00000100, 'A'
        .word START
TABLE_END:
SOURCE

asm_calls=("$tools/zolt-asm $work/short.s -o $work/again.zlt" "$tools/zolt-asm $work/student.s -o $work/student.zlt")
for example in "$root"/examples/*.asm; do
  asm_calls+=("$tools/zolt-asm $example -o $work/example.zlt")
done
asm_calls+=("$tools/zolt-asm --disassemble $work/SHORT.ZLT --from 0200 --to 020F -o $work/short.dis")
order zolt-asm "${asm_calls[@]}"
order zolt-run "$tools/zolt-run $work/SHORT.ZLT" "$tools/zolt-run $work/short.s"
