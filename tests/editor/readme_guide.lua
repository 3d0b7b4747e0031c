-- The guide's programs, written as the guide says, in Neovim with the installed file-type rule:
-- each is a board source, and a new .asm file becomes one when it is first written with the
-- marker line. ZOLT_GUIDE = { folder = ..., names = { ... } } is set before this runs.
vim.cmd('filetype plugin on')
local failures = {}
for _, name in ipairs(ZOLT_GUIDE.names) do
  vim.cmd('edit ' .. vim.fn.fnameescape(ZOLT_GUIDE.folder .. '/' .. name))
  if vim.bo.filetype ~= 'zolt' then
    table.insert(failures, name .. ' as the guide writes it has the file type "' .. vim.bo.filetype .. '"')
  end
end
vim.cmd('edit ' .. vim.fn.fnameescape(ZOLT_GUIDE.folder .. '/new.asm'))
local before = vim.bo.filetype
vim.api.nvim_buf_set_lines(0, 0, -1, false, { '; NEW.ZLT - my first program', '        lda #1' })
vim.cmd('write')
if vim.bo.filetype ~= 'zolt' then
  table.insert(failures, 'a new file written with the marker line has the file type "' .. vim.bo.filetype .. '"')
end
if vim.b.did_ftplugin ~= 1 or vim.bo.commentstring ~= '; %s' then
  table.insert(failures, 'the board\'s file-type plugin was not loaded for the new file')
end
for _, f in ipairs(failures) do io.stderr:write('FAILED: ' .. f .. '\n') end
io.stderr:write(#failures == 0 and ('all checks passed (new file first "' .. before .. '")\n') or '')
vim.cmd(#failures == 0 and 'qall!' or 'cquit 1')
