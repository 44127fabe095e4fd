-- Opens one model file in headless Neovim, whose init.lua is the set-up of
-- docs/editors.md, and records what Neovim shows for it: the clients
-- attached to the buffer and its diagnostics, as the server sent them.
-- Environment: VELMAR_FILE (the file), VELMAR_RESULT (a JSON file for the
-- record, or the failure text).

local file = os.getenv('VELMAR_FILE')
local result_path = os.getenv('VELMAR_RESULT')

local function finish(text)
  local out = io.open(result_path, 'w')
  out:write(text)
  out:close()
  vim.cmd('qa!')
end

local ok, failure = pcall(function()
  vim.cmd('edit ' .. vim.fn.fnameescape(file))
  local buffer = vim.api.nvim_get_current_buf()
  local function clients()
    local found = vim.lsp.get_clients and vim.lsp.get_clients({ bufnr = buffer })
      or vim.lsp.buf_get_clients(buffer)
    local names = {}
    for _, client in pairs(found) do table.insert(names, client.name) end
    return names
  end
  assert(vim.wait(60000, function() return #clients() > 0 end, 50),
    'no language client attached to ' .. file .. ' (filetype ' .. vim.bo[buffer].filetype .. ')')
  assert(vim.wait(240000, function() return #vim.diagnostic.get(buffer) > 0 end, 50), 'no diagnostics for ' .. file)
  vim.wait(500)
  local shown = {}
  for _, diagnostic in ipairs(vim.diagnostic.get(buffer)) do
    local lsp = diagnostic.user_data and diagnostic.user_data.lsp or {}
    table.insert(shown, {
      lnum = diagnostic.lnum, col = diagnostic.col, end_lnum = diagnostic.end_lnum, end_col = diagnostic.end_col,
      severity = diagnostic.severity, message = diagnostic.message, code = diagnostic.code or lsp.code,
    })
  end
  finish(vim.fn.json_encode({ filetype = vim.bo[buffer].filetype, clients = clients(), diagnostics = shown }))
end)

finish('failure: ' .. tostring(failure))
