#!/usr/bin/env bash
# Runs Neovim's language client against zolt-lsp on a faulty source (nvim_client.lua); the
# diagnostic it must show is what zolt-asm prints for the same file.
#   nvim_client.sh NVIM ZOLT_LSP ZOLT_ASM WORK_DIR
set -euo pipefail
nvim=$1 lsp=$2 asm=$3 work=$4
here=$(dirname "$(readlink -f "$0")")
rm -rf "$work" && mkdir -p "$work"
cat >"$work/prog.s" <<'SOURCE'
        .org $0200
start:  lda #$1FF
        sta PORT_A
        jmp start
SOURCE
# prog.s:2:13: error: the value $01FF is too large for a byte
if "$asm" "$work/prog.s" -o "$work/PROG.ZLT" 2>"$work/asm.err"; then
  echo "zolt-asm accepted the faulty source" >&2
  exit 1
fi
first=$(head -n 1 "$work/asm.err")
rest=${first#"$work/prog.s:"}
export ZOLT_EXPECTED="${rest%%:*}:$(echo "$rest" | cut -d: -f2):${rest#*: error: }"
export ZOLT_LSP=$lsp ZOLT_SOURCE=$work/prog.s
echo "expected: $ZOLT_EXPECTED"
cd "$work"
HOME=$work XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work XDG_STATE_HOME=$work \
  timeout 60 "$nvim" --headless -u NONE -i NONE -n -c "luafile $here/nvim_client.lua"
