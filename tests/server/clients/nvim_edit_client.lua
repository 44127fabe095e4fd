-- Random edits in headless Neovim (`nvim_buf_set_text`, astral and accented
-- characters, line breaks) to one file with `velmar lsp` attached; waits for
-- the diagnostics of the last version, writes the buffer to its file and
-- records that list. Environment: VELMAR_BIN, VELMAR_ROOT (the folder, a
-- copy the script may change), VELMAR_FILE (the file), VELMAR_EDITS,
-- VELMAR_RESULT (a JSON file for the list, or the failure text).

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
