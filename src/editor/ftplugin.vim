" Vim file-type plugin for the ZOLT I board's assembly (zolt-asm): a comment runs from ';' to
" the end of the line, so comment commands (gq, gc in Neovim, commenting plugins) write ';'.
if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1

setlocal comments=:; commentstring=;\ %s
" @name is a local label: one word for *, w and completion.
setlocal iskeyword+=@-@

let b:undo_ftplugin = "setlocal comments< commentstring< iskeyword<"
