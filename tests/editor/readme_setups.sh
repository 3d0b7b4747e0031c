#!/usr/bin/env bash
# The editor set-ups of README.md and the programs of README.TXT, as a student takes them: each
# snippet is read from the document itself and run in the real editor against the built
# zolt-lsp, with nothing of the user's own set-up; each program the guide says to type is
# written to the file it names and must be recognised as a board source and assemble.
#
#     readme_setups.sh CHECK README.md README.TXT SHARE ZOLT_LSP ZOLT_ASM EDITOR
#
# CHECK is one of neovim, emacs, kate, guide; SHARE the installed share/ of the editor files;
# EDITOR the editor's program (nvim or emacs; unused for kate).
set -euo pipefail
export LC_ALL=C.UTF-8
check=$1 readme=$2 guide=$3 share=$4 lsp=$5 asm=$6 editor=${7:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$here/snippet.sh"

# Two sources of one folder, as a student has them: a program and a file it includes, whose
# error the editor must show once, in the included file.
sources() {
  mkdir -p "$work/src"
  printf '; MAIN.ZLT - a program for the ZOLT I\n        .org $0200\n        .include "io.inc"\nstart:  lda #$01\n        jsr show\n        jmp start\n' >"$work/src/main.asm"
  printf '; io.inc - port A for the ZOLT I\nshow:   lda #$1FF\n        sta PORT_A\n        rts\n' >"$work/src/io.inc"
}

case $check in
neovim)
  # Installed into ~/.local as README.md says, and not on PATH: the snippet finds it there.
  home=$work/home
  mkdir -p "$home/.config/nvim" "$home/.local/bin"
  ln -s "$lsp" "$home/.local/bin/zolt-lsp"
  snippet "$readme" 'Neovim (its built-in client' 4 >"$home/.config/nvim/init.lua"
  grep -q 'start_client' "$home/.config/nvim/init.lua" || { echo "no Neovim snippet found in $readme"; exit 1; }
  sources
  cd "$work/src"
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" XDG_DATA_DIRS="$share:/usr/share" TERM=dumb \
    timeout 90 "$editor" --headless -i NONE -n -c "luafile $here/readme_neovim.lua" main.asm io.inc </dev/null
  ;;
emacs)
  # Batch mode reads no init file: the packages are activated and init.el loaded as a normal
  # start-up does.
  home=$work/home
  mkdir -p "$home/.emacs.d" "$work/bin"
  ln -s "$lsp" "$work/bin/zolt-lsp"
  snippet "$readme" 'Emacs with eglot' 4 >"$home/.emacs.d/init.el"
  grep -q 'eglot-server-programs' "$home/.emacs.d/init.el" || { echo "no Emacs snippet found in $readme"; exit 1; }
  sources
  cd "$work/src"
  env -i PATH="$work/bin:/usr/bin:/bin" HOME="$home" TERM=dumb \
    timeout 90 "$editor" --batch --eval '(package-activate-all)' -l "$home/.emacs.d/init.el" \
      -l "$here/readme_emacs.el" </dev/null
  ;;
kate)
  # Kate reads the block as JSON and matches the regular expression against the name of the
  # highlighting mode that the installed definition declares.
  snippet "$readme" 'Kate: Settings, Configure Kate' 4 >"$work/kate.json"
  mode=$(sed -n 's/.*<language[^>]* name="\([^"]*\)".*/\1/p' "$share/org.kde.syntax-highlighting/syntax/zolt-assembly.xml")
  python3 - "$work/kate.json" "$mode" <<'PY'
import json, re, sys
servers = json.load(open(sys.argv[1]))["servers"]
mode = sys.argv[2]
taken = [name for name, s in servers.items() if re.search(s["highlightingModeRegex"], mode)]
assert taken, f"no server of the snippet is taken for the mode {mode!r}"
for name in taken:
    assert servers[name]["command"][0] == "zolt-lsp", servers[name]
print(f"ok: Kate starts zolt-lsp for the mode {mode!r}")
PY
  ;;
guide)
  # "Put this in a file called chaser.asm ...": each such program, as written in the guide.
  mkdir -p "$work/guide"
  names=$(sed -n 's/.*in a file called \([^ ]*\) .*/\1/p' "$guide")
  [ -n "$names" ] || { echo "no program found in $guide"; exit 1; }
  for name in $names; do
    awk -v name="$name" '
      !found && index($0, "in a file called " name " ") { found = 1; next }
      found && !started && /^  / { started = 1 }
      found && started && /^  / { print substr($0, 3); next }
      found && started { exit }
    ' "$guide" >"$work/guide/$name"
    "$asm" "$work/guide/$name" -o "$work/guide/$name.ZLT" || { echo "the guide's $name does not assemble"; exit 1; }
  done
  # A new file that the student writes with the marker line is one at once, without reopening.
  printf '        lda #1\n' >"$work/guide/new.asm.body"
  env -i PATH=/usr/bin:/bin HOME="$work" XDG_CONFIG_HOME="$work/none" XDG_DATA_HOME="$work/none" \
    XDG_DATA_DIRS="$share:/usr/share" TERM=dumb \
    timeout 60 "$editor" --headless -u NONE -i NONE -n \
      -c "lua ZOLT_GUIDE = { folder = '$work/guide', names = vim.split('$(echo $names)', ' ') }" \
      -c "luafile $here/readme_guide.lua" </dev/null
  ;;
*) echo "unknown check $check"; exit 2 ;;
esac
