" Run by vim_syntax.sh in Vim or Neovim, headless, with the runtime folder under test first in
" 'runtimepath'. Writes to $ZOLT_OUT one line per question:
"   filetype FILE FILETYPE [CS]     for each file listed in $ZOLT_FILES (CS: 'commentstring'
"                                   where the file type is zolt)
"   group LINE COL GROUP            for each "LINE COL" in $ZOLT_POSITIONS, in $ZOLT_SAMPLE
"   message TEXT                    every message given on the way (an error among them)
let s:out = []
redir => s:messages
filetype plugin on
syntax on
for s:file in readfile($ZOLT_FILES)
  execute 'silent edit ' . fnameescape(s:file)
  call add(s:out, 'filetype ' . fnamemodify(s:file, ':t') . ' ' . (&filetype == '' ? '-' : &filetype)
        \ . (&filetype == 'zolt' ? ' ' . &commentstring : ''))
  silent bwipeout!
endfor
execute 'silent edit ' . fnameescape($ZOLT_SAMPLE)
for s:position in readfile($ZOLT_POSITIONS)
  let [s:line, s:col] = split(s:position)
  let s:group = synIDattr(synID(str2nr(s:line), str2nr(s:col), 1), 'name')
  call add(s:out, 'group ' . s:line . ' ' . s:col . ' ' . (s:group == '' ? '-' : s:group))
endfor
redir END
for s:message in split(s:messages, "\n")
  " Vim in Ex mode names each file it reads ("x.asm" 2L, 45B); that is no complaint.
  if s:message !~ '^\s*$' && s:message !~ '^".*" \d\+L, \d\+B$'
    call add(s:out, 'message ' . s:message)
  endif
endfor
if v:errmsg != ''
  call add(s:out, 'message ' . v:errmsg)
endif
call writefile(s:out, $ZOLT_OUT)
qall!
