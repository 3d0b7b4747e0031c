" The ZOLT I board's assembly sources (zolt-asm) for Vim and Neovim.
"
" A file ending in .zasm is always one. A file ending in .asm, .s, .a65 or .inc, which other
" assemblers also use, is one only when its first line is a ';' comment that names the board
" (ZOLT) or a memory image (.ZLT), as in "; CHASER.ZLT - a light chaser"; every other such file
" keeps the file type Vim gives it. A new file becomes one when it is first written with that
" line, without being opened again.
autocmd BufNewFile,BufRead *.zasm setfiletype zolt
" Vim has by then given such a file its own type and loaded that type's plugin, which leaves
" b:did_ftplugin set without a way to undo it; the flag goes, so the board's plugin loads.
autocmd BufNewFile,BufRead,BufWritePost *.asm,*.s,*.a65,*.inc
      \ if &filetype !=# 'zolt' && getline(1) =~? '^\s*;.*\%(\<zolt\>\|\.zlt\>\)'
      \ | unlet! b:did_ftplugin | set filetype=zolt | endif
