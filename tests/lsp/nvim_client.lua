-- Neovim's own language client against zolt-lsp, headless: the diagnostic of a faulty source at
-- its position with the assembler's text, hover, definition, completion, rename, and an edit that
-- mends the fault clearing it; then the client's shutdown and exit, and the server's exit status.
-- Environment: ZOLT_LSP (the server), ZOLT_SOURCE (the faulty source), ZOLT_EXPECTED
-- ("LINE:COLUMN:text" as zolt-asm printed it). Exit status 0 when every check held.
local failures = {}
local function check(ok, what)
  if not ok then
    table.insert(failures, what)
  end
end
local function finish()
  for _, f in ipairs(failures) do
    io.stderr:write('FAILED: ' .. f .. '\n')
  end
  io.stderr:write(#failures == 0 and 'all checks passed\n' or '')
  vim.cmd(#failures == 0 and 'qall!' or 'cquit 1')
end

local server = os.getenv('ZOLT_LSP')
local source = os.getenv('ZOLT_SOURCE')
local line, column, text = os.getenv('ZOLT_EXPECTED'):match('^(%d+):(%d+):(.*)$')
line, column = tonumber(line), tonumber(column)

vim.cmd('edit ' .. vim.fn.fnameescape(source))
local buf = vim.api.nvim_get_current_buf()
local exit_code
local client_id = vim.lsp.start_client({
  name = 'zolt-lsp',
  cmd = { server },
  root_dir = vim.fn.fnamemodify(source, ':h'),
  on_exit = function(code) exit_code = code end,
})
check(client_id ~= nil, 'the client started the server')
vim.lsp.buf_attach_client(buf, client_id)

-- The diagnostic, where and as zolt-asm reports it (Neovim counts from 0, zolt-asm from 1).
check(vim.wait(10000, function() return #vim.diagnostic.get(buf) > 0 end, 20), 'a diagnostic arrived')
local d = vim.diagnostic.get(buf)[1] or {}
check(d.lnum == line - 1 and d.col == column - 1, ('diagnostic at %s:%s, not %d:%d'):format(d.lnum, d.col, line - 1, column - 1))
check(d.message == text, ('diagnostic text %q, not %q'):format(tostring(d.message), text))
check(d.severity == vim.diagnostic.severity.ERROR, 'an error')

local function ask(method, row, col, extra)
  local params = { textDocument = { uri = vim.uri_from_bufnr(buf) }, position = { line = row, character = col } }
  for k, v in pairs(extra or {}) do params[k] = v end
  local answers = vim.lsp.buf_request_sync(buf, method, params, 5000) or {}
  local answer = answers[client_id] or {}
  check(answer.err == nil, method .. ' answered without error: ' .. vim.inspect(answer.err))
  return answer.result
end

-- The source (lines from 0): 1 "start:  lda #$1FF", 2 "        sta PORT_A", 3 "        jmp start"
local hover = ask('textDocument/hover', 1, 9)
local shown = hover and hover.contents and hover.contents.value or ''
check(shown:find('**LDA**', 1, true) and shown:find('| $A9 | 2 |', 1, true) and shown:find('N Z', 1, true),
  'hover on lda shows its forms and flags: ' .. shown)

local def = ask('textDocument/definition', 3, 13)
if def and def[1] then def = def[1] end
check(def and def.range and def.range.start.line == 1 and def.range.start.character == 0, 'definition of start: ' .. vim.inspect(def))

vim.api.nvim_buf_set_lines(buf, 4, 4, false, { '        ld' })
local completion = ask('textDocument/completion', 4, 10)
local labels = {}
for _, item in ipairs((completion and completion.items) or completion or {}) do labels[item.label] = true end
check(labels['lda'] and labels['ldx'] and labels['ldy'] and not labels['bit'], 'completion of ld: ' .. vim.inspect(vim.tbl_keys(labels)))
vim.api.nvim_buf_set_lines(buf, 4, 5, false, {})

local edit = ask('textDocument/rename', 3, 13, { newName = 'begin' })
if edit then vim.lsp.util.apply_workspace_edit(edit, 'utf-16') end
local lines = vim.api.nvim_buf_get_lines(buf, 0, -1, false)
check(lines[2]:match('^begin:') and lines[4]:match('jmp begin$'), 'rename to begin: ' .. vim.inspect(lines))

-- Mend the fault: "$1FF" becomes "$1F", an incremental change; the diagnostic goes.
vim.api.nvim_buf_set_text(buf, 1, 15, 1, 16, {})
check(vim.wait(10000, function() return #vim.diagnostic.get(buf) == 0 end, 20), 'the mended source clears the diagnostic')

vim.lsp.stop_client(client_id)
check(vim.wait(10000, function() return exit_code ~= nil end, 20), 'the server exited')
check(exit_code == 0, 'the server exited with 0 after shutdown, not ' .. tostring(exit_code))
finish()
