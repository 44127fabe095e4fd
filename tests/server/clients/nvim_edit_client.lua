-- Random edits in headless Neovim (`nvim_buf_set_text`, astral and accented
-- characters, line breaks) to one file with `velmar lsp` attached; waits for
-- the diagnostics of the last version, writes the buffer to its file and
-- records that list. Environment: VELMAR_BIN, VELMAR_ROOT (the folder, a
-- copy the script may change), VELMAR_FILE (the file), VELMAR_EDITS,
-- VELMAR_RESULT (a JSON file for the list, or the failure text).
-- With VELMAR_TYPING set the edits are keystrokes as a user types them,
-- each list awaited: a letter typed into a declared name, an imported name
-- or a specialisation's target (most taken away again), or a member typed
-- into a body.

local velmar = os.getenv('VELMAR_BIN')
local root = os.getenv('VELMAR_ROOT')
local path = os.getenv('VELMAR_FILE')
local edits = tonumber(os.getenv('VELMAR_EDITS'))
local result_path = os.getenv('VELMAR_RESULT')

local function finish(text)
  local file = io.open(result_path, 'w')
  file:write(text)
  file:close()
  vim.cmd('qa!')
end

local ok, failure = pcall(function()
  local published = {}
  local highest = -1
  local fell = nil
  local id = vim.lsp.start_client({
    name = 'velmar',
    cmd = { velmar, 'lsp' },
    root_dir = root,
    workspace_folders = { { uri = vim.uri_from_fname(root), name = 'root' } },
    handlers = {
      ['textDocument/publishDiagnostics'] = function(_, result)
        if result.version then
          if result.version < highest then fell = result.version end
          highest = result.version
        end
        published[result.uri] = result
      end,
    },
  })
  assert(id, 'the client did not start')
  vim.cmd('edit ' .. vim.fn.fnameescape(path))
  local buffer = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(buffer, id)
  local uri = vim.uri_from_bufnr(buffer)
  assert(vim.wait(240000, function() return published[uri] ~= nil end, 50), 'no first list')

  math.randomseed(7)
  local typing = os.getenv('VELMAR_TYPING') ~= nil and os.getenv('VELMAR_TYPING') ~= ''
  -- Where a keystroke of each kind goes: the byte column just after the
  -- first character of the name matched, or the line after one that ends
  -- in a brace.
  local patterns = {
    name = { '^%s*[%a ]-def%s+()[%a_][%w_]*', '^%s*part%s+()[%a_][%w_]*', '^%s*attribute%s+()[%a_][%w_]*',
             '^%s*port%s+()[%a_][%w_]*', '^%s*constraint%s+()[%a_][%w_]*' },
    import = { 'import%s+()[%a_][%w_]*' },
    specialisation = { ':>%s*()[%a_][%w_]*', '[^:]:%s+()[%a_][%w_]*' },
  }
  local words = { def = true, redefines = true, subsets = true, ref = true, ['in'] = true, out = true,
                  inout = true, all = true, abstract = true, ['end'] = true }
  local function places(kind)
    local found = {}
    local lines = vim.api.nvim_buf_get_lines(buffer, 0, -1, true)
    for row, line in ipairs(lines) do
      if kind == 'body' then
        if line:match('{%s*$') then table.insert(found, { row, -1 }) end
      else
        for _, pattern in ipairs(patterns[kind]) do
          local column = line:match(pattern)
          if column then
            local word = line:sub(column):match('^[%w_]+')
            if not words[word] then table.insert(found, { row - 1, column }) end
          end
        end
      end
    end
    return found
  end
  local function await_last()
    local last = vim.lsp.util.buf_versions[buffer]
    assert(vim.wait(120000, function() return published[uri] and published[uri].version == last end, 20),
      'no list at version ' .. tostring(last) .. ', highest ' .. tostring(highest))
  end
  if typing then
    local kinds = { 'name', 'name', 'name', 'import', 'specialisation', 'body' }
    local undo = nil
    for k = 1, edits do
      if undo then
        vim.api.nvim_buf_set_text(buffer, undo[1], undo[2], undo[1], undo[2] + 1, { '' })
        undo = nil
      else
        local found = places(kinds[math.random(#kinds)])
        if #found > 0 then
          local place = found[math.random(#found)]
          if place[2] < 0 then
            vim.api.nvim_buf_set_lines(buffer, place[1], place[1], true, { '    attribute typed' .. k .. ';' })
          else
            vim.api.nvim_buf_set_text(buffer, place[1], place[2], place[1], place[2], { 'q' })
            if math.random() < 0.7 then undo = place end
          end
        end
      end
      await_last()
    end
    edits = 0
  end
  local pieces = { 'part x;', '\u{1F600}', '\u{e9}', '', ' ', '// c', '}' }
  for _ = 1, edits do
    local count = vim.api.nvim_buf_line_count(buffer)
    local row = math.random(0, count - 1)
    local line = vim.api.nvim_buf_get_lines(buffer, row, row + 1, true)[1]
    local chars = vim.str_utfindex(line)
    local from = vim.str_byteindex(line, math.random(0, chars))
    local to = vim.str_byteindex(line, math.random(math.floor(from == 0 and 0 or vim.str_utfindex(line, from)), chars))
    if to < from then from, to = to, from end
    local text = { pieces[math.random(#pieces)] }
    if math.random() < 0.15 then text = { text[1], pieces[math.random(#pieces)] } end
    vim.api.nvim_buf_set_text(buffer, row, from, row, to, text)
  end
  local last = vim.lsp.util.buf_versions[buffer]
  assert(vim.wait(240000, function() return published[uri] and published[uri].version == last end, 50),
    'no list at the last version ' .. tostring(last) .. ', highest ' .. tostring(highest))
  assert(fell == nil, 'a version fell to ' .. tostring(fell))
  vim.cmd('write!')
  local client = vim.lsp.get_client_by_id(id)
  client.stop()
  vim.wait(10000, function() return vim.lsp.get_client_by_id(id) == nil end)
  local file = io.open(result_path, 'w')
  file:write(vim.fn.json_encode({ uri = uri, diagnostics = published[uri].diagnostics }))
  file:close()
  vim.cmd('qa!')
end)

finish('failure: ' .. tostring(failure))
