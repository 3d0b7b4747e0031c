#!/usr/bin/env bash
# README.md's set-ups of zolt-dap, as a student takes them: each snippet is read from the document
# itself and run in the real client against the built zolt-dap, on the sample counter.asm with a
# breakpoint on its INC PORT_A line, where X has counted down to 0.
#
#     readme_setups.sh CHECK README.md ZOLT_DAP SAMPLE [EDITOR]
#
# CHECK is emacs, kate or neovim; EDITOR the editor's program (emacs or nvim). neovim runs only
# when the environment variable ZOLT_NVIM_DAP names a checkout of nvim-dap (Debian has no package
# of it, and nothing is downloaded at test time); otherwise it is skipped with status 77.
set -euo pipefail
export LC_ALL=C.UTF-8
check=$1 readme=$2 dap=$3 sample=$4 editor=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../editor/snippet.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# zolt-dap on PATH, as an installed one is; the student's program in a folder of its own.
mkdir -p "$work/bin" "$work/src" "$work/home"
ln -s "$dap" "$work/bin/zolt-dap"
cp "$sample" "$work/src/counter.asm"
line=$(grep -n 'INC PORT_A' "$work/src/counter.asm" | cut -d: -f1)
[ -n "$line" ] || { echo "no INC PORT_A line in $sample"; exit 1; }
cd "$work/src"

case $check in
emacs)
  # Batch mode reads no init file: the packages are activated and init.el loaded as a normal
  # start-up does.
  mkdir -p "$work/home/.emacs.d"
  snippet "$readme" 'Emacs with dap-mode' 4 >"$work/home/.emacs.d/init.el"
  grep -q 'dap-register-debug-provider' "$work/home/.emacs.d/init.el" || { echo "no dap-mode snippet in $readme"; exit 1; }
  env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work/home" TERM=dumb ZOLT_LINE="$line" \
    timeout 90 "$editor" --batch --eval '(package-activate-all)' -l "$work/home/.emacs.d/init.el" \
      -l "$here/readme_emacs.el" </dev/null
  ;;
kate)
  snippet "$readme" 'Kate: Settings, Configure Kate, Debugger' 4 >"$work/kate.json"
  env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work/home" \
    timeout 60 python3 "$here/readme_kate.py" "$work/kate.json" "$work/src/counter.asm"
  ;;
neovim)
  if [ -z "${ZOLT_NVIM_DAP:-}" ]; then
    echo "skipped: set ZOLT_NVIM_DAP to a checkout of nvim-dap to run README's Neovim set-up" \
         "(Debian does not package nvim-dap, and nothing is downloaded at test time)"
    exit 77
  fi
  [ -f "$ZOLT_NVIM_DAP/lua/dap.lua" ] || { echo "ZOLT_NVIM_DAP=$ZOLT_NVIM_DAP holds no nvim-dap"; exit 1; }
  # Installed as a package of Neovim's own, as a plugin manager puts it.
  config=$work/home/.config data=$work/home/.local/share
  mkdir -p "$config/nvim" "$data/nvim/site/pack/plugins/start"
  ln -s "$(cd "$ZOLT_NVIM_DAP" && pwd)" "$data/nvim/site/pack/plugins/start/nvim-dap"
  snippet "$readme" 'Neovim with the plugin nvim-dap' 4 >"$config/nvim/init.lua"
  grep -q "require('dap')" "$config/nvim/init.lua" || { echo "no nvim-dap snippet in $readme"; exit 1; }
  env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work/home" XDG_CONFIG_HOME="$config" XDG_DATA_HOME="$data" \
    XDG_STATE_HOME="$work/home/.local/state" TERM=dumb ZOLT_LINE="$line" \
    timeout 90 "$editor" --headless -i NONE -n -c "luafile $here/readme_neovim.lua" </dev/null
  ;;
*) echo "unknown check $check"; exit 2 ;;
esac
