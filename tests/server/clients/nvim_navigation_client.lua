-- Definitions through Neovim's own client, headless, on a release folder
-- with the standard library: for every declared name of every file (the
-- selection ranges of its document symbols), each reference the server
-- lists leads back to that name as its definition.
-- Environment: VELMAR_BIN, VELMAR_ROOT (the folder), VELMAR_RESULT (a
-- file for "ok <count>" or the failure text).

local velmar = os.getenv('VELMAR_BIN')
local root = os.getenv('VELMAR_ROOT')
local result_path = os.getenv('VELMAR_RESULT')

local function finish(text)
  local file = io.open(result_path, 'w')
  file:write(text)
  file:close()
  vim.cmd('qa!')
end

local function same_range(a, b)
  return a.start.line == b.start.line and a.start.character == b.start.character and a['end'].line == b['end'].line
    and a['end'].character == b['end'].character
end

local function holds(r, p)
  local after_start = r.start.line < p.line or (r.start.line == p.line and r.start.character <= p.character)
  local before_end = p.line < r['end'].line or (p.line == r['end'].line and p.character <= r['end'].character)
  return after_start and before_end
end

local checked = 0
local announced = -1
local ok, failure = pcall(function()
  local id = vim.lsp.start_client({
    name = 'velmar',
    cmd = { velmar, 'lsp' },
    root_dir = root,
    workspace_folders = { { uri = vim.uri_from_fname(root), name = 'root' } },
    handlers = {
      ['textDocument/publishDiagnostics'] = function() end,
      -- The largest file count a ready analysis has announced.
      ['velmar/semanticIndexReady'] = function(_, result)
        announced = math.max(announced, result.workspaceFileCount or 0)
      end,
    },
  })
  assert(id, 'the client did not start')
  local files = vim.fn.sort(vim.fn.globpath(root, '*.sysml', false, true))
  vim.cmd('edit ' .. vim.fn.fnameescape(files[1]))
  local buffer = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(buffer, id)
  local client = vim.lsp.get_client_by_id(id)
  assert(vim.wait(60000, function() return client.initialized end, 20), 'no initialize answer')
  -- On a slow machine the first answers can come before the analysis of
  -- every file: wait until the server announces one.
  assert(vim.wait(600000, function() return announced >= #files end, 50), 'no analysis of every file announced')

  -- Asks until the publication is current (-32801 meanwhile).
  local function ask(method, params)
    for _ = 1, 2400 do
      local answer, err = client.request_sync(method, params, 60000, buffer)
      assert(answer, method .. ': ' .. tostring(err))
      if not answer.err then return answer.result end
      assert(answer.err.code == -32801, method .. ': ' .. vim.inspect(answer.err))
      vim.wait(50)
    end
    error('no answer to ' .. method)
  end
  local function list(answer)
    if answer == nil or answer == vim.NIL then return {} end
    if answer.uri then return { answer } end
    return answer
  end

  ask('textDocument/definition',
    { textDocument = { uri = vim.uri_from_fname(files[1]) }, position = { line = 0, character = 0 } })
  -- A slow start may answer before the scan has read every file (a file
  -- not held yet has no symbols): wait until each file's first declared
  -- name lists its own declaration.
  for _, path in ipairs(files) do
    local uri = vim.uri_from_fname(path)
    local symbols = vim.NIL
    for _ = 1, 2400 do
      symbols = ask('textDocument/documentSymbol', { textDocument = { uri = uri } })
      if symbols ~= vim.NIL then break end
      vim.wait(50)
    end
    assert(symbols ~= vim.NIL, path .. ': never held')
    local first = symbols[1] and symbols[1].selectionRange.start
    for try = 1, 2400 do
      if first == nil then break end
      local refs = ask('textDocument/references',
        { textDocument = { uri = uri }, position = first, context = { includeDeclaration = true } })
      local listed = false
      for _, l in ipairs(refs) do
        if l.uri == uri and holds(l.range, first) then listed = true end
      end
      -- A name the model does not place there lists nothing for good.
      if listed or (#refs == 0 and try > 100) then break end
      vim.wait(50)
    end
  end
  for _, path in ipairs(files) do
    local uri = vim.uri_from_fname(path)
    local names = {}
    local function walk(symbols)
      for _, s in ipairs(symbols or {}) do
        table.insert(names, s.selectionRange)
        walk(s.children)
      end
    end
    local symbols = ask('textDocument/documentSymbol', { textDocument = { uri = uri } })
    if symbols ~= vim.NIL then walk(symbols) end
    for _, name in ipairs(names) do
      local refs = ask('textDocument/references',
        { textDocument = { uri = uri }, position = name.start, context = { includeDeclaration = true } })
      local declaration
      for _, l in ipairs(refs) do
        if l.uri == uri and holds(l.range, name.start) then declaration = l end
      end
      if #refs > 0 then
        assert(declaration, path .. ':' .. name.start.line .. ': the declaration is not listed')
        for _, ref in ipairs(refs) do
          if ref ~= declaration then
            local found = list(ask('textDocument/definition',
              { textDocument = { uri = ref.uri }, position = ref.range.start }))
            local back = false
            for _, l in ipairs(found) do
              if l.uri == uri and same_range(l.range, declaration.range) then back = true end
            end
            assert(back, ref.uri .. ':' .. ref.range.start.line .. ':' .. ref.range.start.character ..
              ' does not lead to ' .. path .. ':' .. name.start.line .. ': ' .. vim.inspect(found))
            checked = checked + 1
          end
        end
      end
    end
  end
  assert(checked > 20, 'few references round-tripped: ' .. checked)
  client.stop()
  vim.wait(10000, function() return vim.lsp.get_client_by_id(id) == nil end, 20)
end)

finish(ok and ('ok ' .. checked) or ('failure: ' .. tostring(failure)))
