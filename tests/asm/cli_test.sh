#!/usr/bin/env bash
# zolt-asm's command line: exit statuses, the diagnostics' form, no output written or changed on
# error, the short and long images, '-' for standard output.
#   cli_test.sh ZOLT-ASM WORK-FOLDER
set -u
tool=$1
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS STDERR-PATTERN -- ARGS...: runs the tool, checks its exit status and that standard
# error matches the pattern (an empty pattern: standard error is empty).
expect() {
  local status=$1 pattern=$2
  shift 3
  "$tool" "$@" >out.txt 2>err.txt
  local got=$?
  [ "$got" -eq "$status" ] || fail "zolt-asm $* exited $got, not $status: $(cat err.txt)"
  if [ -z "$pattern" ]; then
    [ ! -s err.txt ] || fail "zolt-asm $* wrote to standard error: $(cat err.txt)"
  else
    grep -Eq -- "$pattern" err.txt || fail "zolt-asm $*: standard error '$(cat err.txt)' does not match '$pattern'"
    [ "$(wc -l <err.txt)" -ge 1 ] || fail "zolt-asm $*: no message"
  fi
}

printf ' .org $0200\nLOOP: INC PORT_A\n JMP LOOP\n' >good.asm
printf ' .org $0200\n BIT $10\n BNE FAR\n .org $0300\nFAR: LDA #$100\n' >bad.asm

# Assembling: every output, then a listing and a keying sheet on standard output.
expect 0 "" -- good.asm -o GOOD.ZLT --listing good.hex --keys good.keys
[ "$(stat -c %s GOOD.ZLT)" -eq 65536 ] || fail "the image is not 65,536 bytes"
[ "$(od -An -tx1 -j512 -N6 GOOD.ZLT | tr -d ' ')" = "ee01094c0002" ] || fail "wrong bytes at \$0200"
grep -q '^0200: EE 01 09     ; LOOP   INC PORT_A$' good.hex || fail "listing: $(cat good.hex)"
grep -q '^M 0 2 0 0 M$' good.keys || fail "keying sheet: $(cat good.keys)"
expect 0 "" -- good.asm --listing -
grep -q '^0203: 4C 00 02' out.txt || fail "listing on standard output: $(cat out.txt)"

# A source with errors: all three reported in the compilers' form, status 1, the old image kept
# and no new file made.
cp GOOD.ZLT OLD.ZLT
expect 1 "^bad.asm:2:2: error: the board has no BIT instruction$" -- bad.asm -o OLD.ZLT --listing new.hex
[ "$(wc -l <err.txt)" -eq 3 ] || fail "expected 3 errors: $(cat err.txt)"
grep -q '^bad.asm:3:6: error: the branch target \$0300 is 254 bytes ahead' err.txt || fail "branch: $(cat err.txt)"
grep -q '^bad.asm:5:11: error: the value \$0100 is too large for a byte$' err.txt || fail "byte: $(cat err.txt)"
cmp -s GOOD.ZLT OLD.ZLT || fail "the image was changed by a failed assembly"
[ ! -e new.hex ] || fail "a listing was written by a failed assembly"
[ -z "$(ls -A | grep -E '^\.zlt-')" ] || fail "a temporary file was left: $(ls -A)"

# Files that cannot be read or written: status 1, one line.
expect 1 "^zolt-asm: cannot open missing.asm: No such file or directory$" -- missing.asm -o X.ZLT
expect 1 "^zolt-asm: cannot open \.: Is a directory$" -- . -o X.ZLT
expect 1 "^zolt-asm: cannot read /dev/zero: larger than 64 MiB$" -- /dev/zero -o X.ZLT
mkdir -p folder
expect 1 "^zolt-asm: cannot create folder: Is a directory$" -- good.asm -o folder
expect 1 "^zolt-asm: cannot create nowhere/X.ZLT: No such file or directory$" -- good.asm -o nowhere/X.ZLT

# The command line: status 2, one line.
expect 2 "unknown option '--bogus'" -- good.asm -o X.ZLT --bogus
expect 2 "no source file" -- -o X.ZLT
expect 2 "no output" -- good.asm
expect 2 "-o needs a value" -- good.asm -o
expect 2 "more than one input file" -- good.asm other.asm -o X.ZLT
expect 2 "^zolt-asm: --output given twice\. Try 'zolt-asm --help'\.$" -- good.asm -o X.ZLT --output Y.ZLT
expect 2 "more than one input file" -- --disassemble GOOD.ZLT other.ZLT --from 0 --to 1
expect 2 "is the input file" -- good.asm -o good.asm
expect 2 "needs --from ADDR and --to ADDR" -- --disassemble GOOD.ZLT --from 0200
expect 2 "--from 'G00' is not a hexadecimal address" -- --disassemble GOOD.ZLT --from G00 --to 0300
expect 2 "--to '10000' is not a hexadecimal address" -- --disassemble GOOD.ZLT --from 0 --to 10000
expect 2 "--to is below --from" -- --disassemble GOOD.ZLT --from 0300 --to 0200
expect 2 "belong to --disassemble" -- good.asm -o X.ZLT --from 0200
[ ! -e X.ZLT ] || fail "an image was written for a bad command line"
expect 0 "" -- --help
grep -q '^Usage: zolt-asm SOURCE -o IMAGE.ZLT' out.txt || fail "--help: $(cat out.txt)"

# Disassembling: addresses with or without '$'; the source assembles back to the same image.
expect 0 "" -- --disassemble GOOD.ZLT --from '$0200' --to 0205
grep -q '^L0200:  INC \$0901       ; 0200: EE 01 09$' out.txt || fail "disassembly: $(cat out.txt)"
grep -q '^        JMP L0200       ; 0203: 4C 00 02$' out.txt || fail "disassembly: $(cat out.txt)"
cp out.txt back.asm
expect 0 "" -- back.asm -o BACK.ZLT
cmp -s GOOD.ZLT BACK.ZLT || fail "the disassembly does not assemble back to the same image"

# Short and long images are read as the simulator's Open reads them, and say so.
head -c 515 GOOD.ZLT >SHORT.ZLT
expect 0 "SHORT.ZLT: Complete file not read \(515 of 65536 bytes" -- --disassemble SHORT.ZLT --from 0200 --to 0203
grep -q 'INC \$0901' out.txt || fail "short image: $(cat out.txt)"
grep -q '^        BRK             ; 0203: 00$' out.txt || fail "short image, past its end: $(cat out.txt)"
{ cat GOOD.ZLT; printf 'x'; } >LONG.ZLT
expect 0 "LONG.ZLT: longer than 65536 bytes" -- --disassemble LONG.ZLT --from 0200 --to 0200

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
