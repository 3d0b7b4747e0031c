#!/usr/bin/env bash
# The installed KDE syntax definition as Kate's own command-line highlighter reads it: it loads
# from the installed data folder without a warning, and each line of the sample gets exactly the
# formats listed below (read from the highlighter's format trace).
#
#     kde_syntax.sh SHARE SAMPLE      # SHARE: the installed share/, with org.kde.syntax-highlighting/syntax/
set -euo pipefail
export LC_ALL=C
data_dir=$1 sample=$2

# Sample line number, then its formats in order of name.
expected=$(cat <<'TABLE'
1 Alert,Comment
2 Constant,Hexadecimal,Normal Text
3 Constant,Decimal,Directive,Normal Text
4 Directive,Hexadecimal,Normal Text
5 Binary,Comment,Instruction,Label,Normal Text
6 Instruction,Local Label,Normal Text,Register
7 Instruction,Normal Text,Register
8 Hexadecimal,Normal Text
9 Character,Decimal,Directive,Normal Text,String
10 Directive,Hexadecimal,Normal Text
11 Directive,Normal Text,String
12 Instruction,Local Label,Normal Text
13 Directive,Normal Text,String
14 Directive,Hexadecimal,Label,Normal Text
TABLE
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Only the given folder and the system's own definitions; nothing is downloaded.
if ! XDG_DATA_DIRS="$data_dir:/usr/share" XDG_DATA_HOME="$work/none" QT_QPA_PLATFORM=offscreen \
    kate-syntax-highlighter --syntax "ZOLT Assembly" --output-format ansi --syntax-trace format \
    "$sample" >"$work/out" 2>"$work/err"; then
  echo "kate-syntax-highlighter failed:"; cat "$work/err"; exit 1
fi
if [ -s "$work/err" ]; then
  echo "kate-syntax-highlighter warned:"; cat "$work/err"; exit 1
fi

# Each sample line is printed as it is, followed by the trace rows that name its formats, each
# name in reverse video (ESC[7m ... ESC[0).
esc=$'\e'
actual=$(awk -v esc="$esc" -v sample="$sample" '
  BEGIN { while ((getline line < sample) > 0) text[++n] = line; current = 0 }
  function plain(s) { gsub(esc "\\[[0-9;]*[mK]", "", s); return s }
  {
    if (current < n && plain($0) == text[current + 1]) { current++; next }
    s = $0
    while ((at = index(s, esc "[7m")) > 0) {
      s = substr(s, at + 4); end = index(s, esc); print current "\t" substr(s, 1, end - 1); s = substr(s, end)
    }
  }' "$work/out" | sort -t$'\t' -k1,1n -k2,2 -u |
  awk -F'\t' '$1 != last { if (NR > 1) print ""; printf "%s %s", $1, $2; last = $1; next } { printf ",%s", $2 }
               END { print "" }')

if [ "$actual" != "$expected" ]; then
  echo "formats per line differ (line, formats):"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "ok: $(echo "$expected" | wc -l) lines highlighted as expected"
