-- README.md's Neovim set-up, loaded as the user's init.lua, on a program and the file it
-- includes (the two buffers, in that order): both are board sources, one server serves both,
-- completion goes through it, the keys reach hover and the whole diagnostic, and the included
-- file's error is shown once. Exit status 0 when every check held.
local failures = {}
local function check(ok, what)
  if not ok then table.insert(failures, what) end
  return ok
end
local function finish()
  for _, f in ipairs(failures) do io.stderr:write('FAILED: ' .. f .. '\n') end
  io.stderr:write(#failures == 0 and 'all checks passed\n' or '')
  vim.cmd(#failures == 0 and 'qall!' or 'cquit 1')
end

local main, io_inc = vim.fn.bufnr('main.asm'), vim.fn.bufnr('io.inc')
for _, buf in ipairs({ main, io_inc }) do
  vim.fn.bufload(buf)
  vim.api.nvim_buf_call(buf, function() vim.cmd('doautocmd BufRead') end)
end
for _, buf in ipairs({ main, io_inc }) do
  check(vim.bo[buf].filetype == 'zolt', vim.api.nvim_buf_get_name(buf) .. ' has the file type zolt, not ' .. vim.bo[buf].filetype)
end

local function clients_of(buf)
  local ids = {}
  for id in pairs(vim.lsp.buf_get_clients(buf)) do table.insert(ids, id) end
  return ids
end
check(vim.wait(10000, function() return #clients_of(main) == 1 and #clients_of(io_inc) == 1 end, 20),
  'a server is attached to each buffer')
check(#vim.lsp.get_active_clients() == 1, 'one server for the folder, not ' .. #vim.lsp.get_active_clients())
check(clients_of(main)[1] == clients_of(io_inc)[1], 'both buffers share the server')
check(vim.bo[main].omnifunc == 'v:lua.vim.lsp.omnifunc', 'completion goes through the client: ' .. vim.bo[main].omnifunc)
for _, key in ipairs({ 'K', 'gd', 'gr', '<Leader>rn', '<Leader>e' }) do
  local map = vim.api.nvim_buf_call(main, function() return vim.fn.maparg(key, 'n', false, true) end)
  check(map.buffer == 1 and (map.callback ~= nil or (map.rhs or '') ~= ''), 'the key ' .. key .. ' is mapped in a board source')
end

-- The error of io.inc, in io.inc and once, though both buffers' assemblies read it.
check(vim.wait(10000, function() return #vim.diagnostic.get(io_inc) > 0 end, 20), 'the included file shows its error')
vim.wait(500)
local shown = vim.diagnostic.get(io_inc)
check(#shown == 1, 'the error of io.inc is shown once, not ' .. #shown .. ' times: ' .. vim.inspect(shown))
local message = shown[1] and shown[1].message or ''
check(message:find('too large for a byte', 1, true), 'the assembler\'s text: ' .. message)

local function floating()
  for _, win in ipairs(vim.api.nvim_list_wins()) do
    if vim.api.nvim_win_get_config(win).relative ~= '' then return win end
  end
end
local function float_text()
  local win = floating()
  return win and table.concat(vim.api.nvim_buf_get_lines(vim.api.nvim_win_get_buf(win), 0, -1, false), '\n') or ''
end
local function close_floats()
  for _, win in ipairs(vim.api.nvim_list_wins()) do
    if vim.api.nvim_win_get_config(win).relative ~= '' then vim.api.nvim_win_close(win, true) end
  end
end

-- The whole diagnostic: the key on the faulty line opens it in full.
vim.api.nvim_set_current_buf(io_inc)
vim.api.nvim_win_set_cursor(0, { 2, 8 })
vim.cmd('normal \\e')
check(vim.wait(3000, function() return float_text():find(message, 1, true) ~= nil end, 20),
  'the key for the whole diagnostic shows it: ' .. float_text())
close_floats()

-- K on an instruction: the server's hover with its forms.
vim.api.nvim_set_current_buf(main)
vim.api.nvim_win_set_cursor(0, { 4, 9 })
vim.cmd('normal K')
check(vim.wait(5000, function() return float_text():find('LDA', 1, true) ~= nil end, 20), 'K shows the hover: ' .. float_text())
close_floats()

local client = vim.lsp.get_client_by_id(clients_of(main)[1])
local exited = false
if client then
  local on_exit = client.config.on_exit
  client.stop()
  check(vim.wait(10000, function() return client.is_stopped() end, 20), 'the server stopped')
end
finish()
