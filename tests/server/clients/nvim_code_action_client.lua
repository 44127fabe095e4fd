-- A quick fix through Neovim's own client, headless, without the standard
-- library: a name another package declares is unresolved; the preferred
-- "Import" action of its diagnostic (Neovim announces no documentChanges,
-- so the edit comes as changes) is applied with
-- vim.lsp.util.apply_workspace_edit, and the buffer then checks clean.
-- Environment: VELMAR_BIN, VELMAR_ROOT (an empty folder), VELMAR_RESULT (a
-- file for "ok" or the failure text).

local velmar = os.getenv('VELMAR_BIN')
local root = os.getenv('VELMAR_ROOT')
local result_path = os.getenv('VELMAR_RESULT')

local function finish(text)
  local file = io.open(result_path, 'w')
  file:write(text)
  file:close()
  vim.cmd('qa!')
end

local function write(path, lines)
  local file = io.open(path, 'w')
  file:write(table.concat(lines, '\n') .. '\n')
  file:close()
end

local ok, failure = pcall(function()
  write(root .. '/a.sysml', { 'package A {', '  part def Vehicle;', '}' })
  local b = root .. '/b.sysml'
  write(b, { 'package B {', '  part car : Vehicle;', '}' })
  -- The newest list of the buffer's document.
  local latest = nil
  local id = vim.lsp.start_client({
    name = 'velmar',
    cmd = { velmar, '--no-stdlib', 'lsp' },
    root_dir = root,
    workspace_folders = { { uri = vim.uri_from_fname(root), name = 'root' } },
    handlers = {
      ['textDocument/publishDiagnostics'] = function(_, result)
        if result.uri == vim.uri_from_fname(b) then latest = result end
      end,
    },
  })
  assert(id, 'the client did not start')
  vim.cmd('edit ' .. vim.fn.fnameescape(b))
  local buffer = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(buffer, id)
  local client = vim.lsp.get_client_by_id(id)
  assert(vim.wait(60000, function() return client.initialized end, 20), 'no initialize answer')

  local function unresolved()
    local found = {}
    for _, d in ipairs(latest and latest.diagnostics or {}) do
      if d.code == 'unresolved_type_reference' then table.insert(found, d) end
    end
    return found
  end
  assert(vim.wait(120000, function() return #unresolved() == 1 end, 50), 'no unresolved name reported')
  local diagnostic = unresolved()[1]

  local actions = nil
  for _ = 1, 2400 do
    local answer, err = client.request_sync('textDocument/codeAction', {
      textDocument = { uri = vim.uri_from_fname(b) },
      range = diagnostic.range,
      context = { diagnostics = { diagnostic }, only = { 'quickfix' } },
    }, 60000, buffer)
    assert(answer, 'codeAction: ' .. tostring(err))
    if not answer.err then
      actions = answer.result
      break
    end
    assert(answer.err.code == -32801, vim.inspect(answer.err))
    vim.wait(50)
  end
  assert(actions and #actions == 1, vim.inspect(actions))
  local action = actions[1]
  assert(action.title == 'Import `A::Vehicle`' and action.isPreferred, vim.inspect(action))
  assert(action.edit.changes and action.edit.documentChanges == nil, vim.inspect(action.edit))
  vim.lsp.util.apply_workspace_edit(action.edit, 'utf-16')

  local lines = vim.api.nvim_buf_get_lines(buffer, 0, -1, false)
  local expected = { 'package B {', '  private import A::Vehicle;', '  part car : Vehicle;', '}' }
  assert(vim.deep_equal(lines, expected), vim.inspect(lines))
  -- The edit reaches the server as the buffer's change; the list empties.
  assert(vim.wait(120000, function()
    return latest ~= nil and latest.version ~= nil and latest.version > 0 and #latest.diagnostics == 0
  end, 50), 'the fixed buffer does not check clean: ' .. vim.inspect(latest))
  client.stop()
  vim.wait(5000, function() return client.is_stopped() end, 20)
end)

if ok then finish('ok') else finish('failure: ' .. tostring(failure)) end
