#!/usr/bin/env bash
# The Vim syntax file and file-type rule, installed, in a headless Vim or Neovim: both load
# without a message, the rule takes the board's sources and leaves other assemblers' files
# alone, and the sample's words get the syntax groups listed below.
#
#     vim_syntax.sh EDITOR SHARE SAMPLE    # EDITOR: vim or nvim; SHARE: the installed share/
#
# Each editor finds the files where it looks on Debian: Vim in SHARE/vim/vimfiles (Debian's
# /usr/share/vim/vimfiles, put first in its runtime path here, as Debian's vim has it), Neovim
# in SHARE/nvim/site through the XDG data folders, as it finds /usr/share/nvim/site.
set -euo pipefail
export LC_ALL=C
editor=$1 share=$2 sample=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Files and the file type each must get: the board's own extension always; the shared
# extensions only with the first-line marker; the shared ones without it as Vim has them. A
# board source also gets the plugin's comment form.
mkdir -p "$work/files"
printf '; CHASER.ZLT - a light chaser\n        LDA #1\n' >"$work/files/chaser.asm"
printf '; Counter for the ZOLT I\n        INX\n' >"$work/files/counter.s"
printf '        LDA #1\n' >"$work/files/plain.zasm"
printf '; a PC program\n        mov ax, 1\n' >"$work/files/dos.asm"
printf '\t.text\n\tmovl $1, %%eax\n' >"$work/files/gnu.s"
printf 'x = 1  ; not zolt, but zolt on line two\n; ZOLT\n' >"$work/files/late.asm"
expected_types=$(cat <<'TABLE'
filetype chaser.asm zolt ; %s
filetype counter.s zolt ; %s
filetype plain.zasm zolt ; %s
filetype dos.asm asm
filetype gnu.s asm
filetype late.asm asm
TABLE
)
echo "$expected_types" | awk '{ print $2 }' | sed "s|^|$work/files/|" >"$work/files.list"

# Line, column (as in the sample) and the group there; "-" is no group, plain text.
expected_groups=$(cat <<'TABLE'
group 1 1 zoltComment
group 1 53 zoltTodo
group 2 1 zoltConstant
group 2 11 zoltNumber
group 3 1 zoltConstant
group 3 9 zoltDirective
group 3 13 zoltNumber
group 4 9 zoltDirective
group 4 14 zoltNumber
group 5 1 zoltLabel
group 5 6 -
group 5 9 zoltInstruction
group 5 14 zoltNumber
group 5 25 zoltComment
group 6 1 zoltLocal
group 6 9 zoltInstruction
group 6 13 -
group 6 20 zoltRegister
group 7 9 zoltInstruction
group 7 13 zoltRegister
group 8 9 -
group 8 13 zoltNumber
group 9 9 zoltDirective
group 9 15 zoltCharacter
group 9 20 zoltString
group 9 23 zoltString
group 9 27 zoltNumber
group 10 9 zoltDirective
group 11 9 zoltDirective
group 11 18 zoltString
group 12 13 zoltLocal
group 13 9 zoltDirective
group 13 17 zoltString
group 14 1 zoltLabel
group 14 9 zoltDirective
group 14 15 -
TABLE
)
echo "$expected_groups" | awk '{ print $2, $3 }' >"$work/positions"

# Nothing of the user's own set-up: no vimrc, no viminfo or shada, no swap files.
export ZOLT_FILES=$work/files.list ZOLT_SAMPLE=$sample ZOLT_POSITIONS=$work/positions ZOLT_OUT=$work/out
here=$(cd "$(dirname "$0")" && pwd)
case $editor in
  *nvim*) XDG_DATA_DIRS="$share:/usr/share" XDG_DATA_HOME="$work/none" XDG_CONFIG_HOME="$work/none" \
            timeout 60 "$editor" --headless -u NONE -i NONE -n -S "$here/vim_check.vim" </dev/null ;;
  *) timeout 60 "$editor" -N -u NONE -i NONE -n -es --cmd "set rtp^=$share/vim/vimfiles" \
       -S "$here/vim_check.vim" </dev/null ;;
esac || { echo "$editor failed with status $?"; cat "$work/out" 2>/dev/null; exit 1; }

if [ ! -s "$work/out" ]; then
  echo "$editor wrote no answers"; exit 1
fi
expected=$(printf '%s\n%s\n' "$expected_types" "$expected_groups")
if [ "$(cat "$work/out")" != "$expected" ]; then
  echo "$editor differs (expected, then what it gave):"
  diff <(echo "$expected") "$work/out" || true
  exit 1
fi
echo "ok: $editor"
