-- Hover through Neovim's own client, headless, on a small workspace without
-- the standard library: records the markdown of a resolved, an unresolved
-- and an ambiguous type reference, of a unit literal and of the keyword
-- `part`, as the server sends it once the workspace is analysed.
-- Environment: VELMAR_BIN, VELMAR_ROOT (the folder, holding a.sysml and
-- b.sysml), VELMAR_RESULT (a JSON file for the record, or the failure text).

local velmar = os.getenv('VELMAR_BIN')
local root = os.getenv('VELMAR_ROOT')
local result_path = os.getenv('VELMAR_RESULT')

local function finish(text)
  local file = io.open(result_path, 'w')
  file:write(text)
  file:close()
  vim.cmd('qa!')
end

local ok, failure = pcall(function()
  local id = vim.lsp.start_client({
    name = 'velmar',
    cmd = { velmar, '--no-stdlib', 'lsp' },
    root_dir = root,
    workspace_folders = { { uri = vim.uri_from_fname(root), name = 'root' } },
    handlers = { ['textDocument/publishDiagnostics'] = function() end },
  })
  assert(id, 'the client did not start')
  local a = root .. '/a.sysml'
  local b = root .. '/b.sysml'
  vim.cmd('edit ' .. vim.fn.fnameescape(a))
  local buffer = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(buffer, id)
  local client = vim.lsp.get_client_by_id(id)
  assert(vim.wait(60000, function() return client.initialized end, 20), 'no initialize answer')

  -- Asks until the publication is current and the hover is not the
  -- indexing notice.
  local function hover(path, line, character)
    local params = { textDocument = { uri = vim.uri_from_fname(path) }, position = { line = line, character = character } }
    for _ = 1, 2400 do
      local answer, err = client.request_sync('textDocument/hover', params, 60000, buffer)
      assert(answer, 'hover: ' .. tostring(err))
      if not answer.err then
        if answer.result == nil or answer.result == vim.NIL then return vim.NIL end
        local text = answer.result.contents.value
        if not vim.startswith(text, '**Loading') then return text end
      else
        assert(answer.err.code == -32801, 'hover: ' .. vim.inspect(answer.err))
      end
      vim.wait(50)
    end
    error('no hover answer')
  end

  local record = {
    resolved = hover(a, 2, 12),
    unresolved = hover(a, 3, 12),
    ambiguous = hover(b, 2, 64),
    unit = hover(a, 4, 19),
    keyword = hover(a, 2, 3),
    nothing = hover(a, 2, 0),
  }
  client.stop()
  vim.wait(10000, function() return vim.lsp.get_client_by_id(id) == nil end, 20)
  local file = io.open(result_path, 'w')
  file:write(vim.fn.json_encode(record))
  file:close()
  vim.cmd('qa!')
end)

finish('failure: ' .. tostring(failure))
