-- README.md's nvim-dap set-up (loaded as the user's init.lua), headless, on counter.asm: a
-- breakpoint on the line ZOLT_LINE, F5's dap.continue() with the snippet's configuration, and
-- the stop there with X counted down to $00. Exits 0 when every check held.
local line = tonumber(os.getenv('ZOLT_LINE'))
local failures = {}
local function check(ok, what)
  if not ok then table.insert(failures, what) end
  return ok
end

local dap = require('dap')
vim.cmd('edit counter.asm')
-- The installed Vim files give a board source this type (the editor tests check that rule).
vim.bo.filetype = 'zolt'
vim.api.nvim_win_set_cursor(0, { line, 0 })
dap.toggle_breakpoint()
dap.continue()
local stopped = vim.wait(30000, function()
  local s = dap.session()
  return s ~= nil and s.stopped_thread_id ~= nil and s.current_frame ~= nil
end, 50)
if check(stopped, 'nvim-dap stopped at the breakpoint') then
  local s = dap.session()
  check(s.current_frame.line == line, ('stopped on line %d, not %s'):format(line, tostring(s.current_frame.line)))
  local x
  s:request('evaluate', { expression = 'X', context = 'repl', frameId = s.current_frame.id }, function(err, answer)
    x = err and ('error: ' .. vim.inspect(err)) or answer.result
  end)
  vim.wait(5000, function() return x ~= nil end, 20)
  check(x ~= nil and x:sub(1, 3) == '$00', 'X is $00 at the breakpoint, not ' .. tostring(x))
  dap.terminate()
  vim.wait(5000, function() return dap.session() == nil end, 50)
end

for _, failure in ipairs(failures) do io.stdout:write('FAILED: ' .. failure .. '\n') end
if #failures == 0 then io.stdout:write('all checks passed\n') end
vim.cmd(#failures == 0 and 'qall!' or 'cquit 1')
