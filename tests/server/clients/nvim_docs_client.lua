-- Opens every model file of a folder in headless Neovim with `velmar lsp`
-- attached, and records what the server published: for each document the
-- diagnostics at the buffer's version, and the order of the custom
-- notifications. Environment: VELMAR_BIN, VELMAR_ROOT (the folder),
-- VELMAR_RESULT (a JSON file for the record, or the failure text).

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
  local published = {}
  local events = {}
  local function note(name) return function() table.insert(events, name) end end
  local id = vim.lsp.start_client({
    name = 'velmar',
    cmd = { velmar, 'lsp' },
    root_dir = root,
    workspace_folders = { { uri = vim.uri_from_fname(root), name = 'root' } },
    handlers = {
      ['textDocument/publishDiagnostics'] = function(_, result)
        table.insert(events, 'publishDiagnostics')
        published[result.uri] = { version = result.version, diagnostics = result.diagnostics }
      end,
      ['velmar/semanticIndexReady'] = note('semanticIndexReady'),
      ['velmar/analysisStatusChanged'] = note('analysisStatusChanged'),
      ['velmar/publicationChanged'] = note('publicationChanged'),
    },
  })
  assert(id, 'the client did not start')
  local files = vim.fn.globpath(root, '**/*.sysml', false, true)
  vim.list_extend(files, vim.fn.globpath(root, '**/*.kerml', false, true))
  table.sort(files)
  local buffers = {}
  for _, file in ipairs(files) do
    vim.cmd('edit ' .. vim.fn.fnameescape(file))
    local buffer = vim.api.nvim_get_current_buf()
    vim.lsp.buf_attach_client(buffer, id)
    buffers[vim.uri_from_bufnr(buffer)] = buffer
  end
  local function all_current()
    for uri, buffer in pairs(buffers) do
      local got = published[uri]
      if not got or got.version ~= vim.lsp.util.buf_versions[buffer] then return false end
    end
    return true
  end
  assert(vim.wait(240000, all_current, 50), 'not every document got its diagnostics: ' .. vim.inspect(published))
  vim.wait(200)
  local record = { documents = {}, events = events }
  for uri, buffer in pairs(buffers) do
    record.documents[uri] = published[uri].diagnostics
  end
  local client = vim.lsp.get_client_by_id(id)
  client.stop()
  vim.wait(10000, function() return vim.lsp.get_client_by_id(id) == nil end)
  local file = io.open(result_path, 'w')
  file:write(vim.fn.json_encode(record))
  file:close()
  vim.cmd('qa!')
end)

finish('failure: ' .. tostring(failure))
