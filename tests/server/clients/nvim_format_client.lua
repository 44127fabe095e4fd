-- Format on save through Neovim's own client, headless: a copy of a large
-- release file is edited in the buffer and formatted at once, as a
-- format-on-save hook does (the edit's didChange, then the formatting
-- request, no wait between them), again and again. Every request must
-- answer with edits (never "Source syntax is being updated"), and the
-- buffer they leave must be formatted: formatting it again changes nothing.
-- Environment: VELMAR_BIN, VELMAR_ROOT (a scratch folder), VELMAR_FILE (the
-- file to copy), VELMAR_ROUNDS, VELMAR_RESULT (a file for "ok" or the
-- failure text).

local velmar = os.getenv('VELMAR_BIN')
local root = os.getenv('VELMAR_ROOT')
local source = os.getenv('VELMAR_FILE')
local rounds = tonumber(os.getenv('VELMAR_ROUNDS') or '20')
local result_path = os.getenv('VELMAR_RESULT')

local function finish(text)
  local file = io.open(result_path, 'w')
  file:write(text)
  file:close()
  vim.cmd('qa!')
end

local function read_file(path)
  local file = assert(io.open(path, 'rb'))
  local text = file:read('*a')
  file:close()
  return text
end

local function write_file(path, text)
  local file = assert(io.open(path, 'wb'))
  file:write(text)
  file:close()
end

local ok, failure = pcall(function()
  local folder = root .. '/w'
  vim.fn.mkdir(folder, 'p')
  local path = folder .. '/model.sysml'
  write_file(path, read_file(source))
  local id = vim.lsp.start_client({
    name = 'velmar',
    cmd = { velmar, 'lsp', '--no-stdlib' },
    root_dir = folder,
    workspace_folders = { { uri = vim.uri_from_fname(folder), name = 'w' } },
    flags = { debounce_text_changes = 0 },
  })
  assert(id, 'the client did not start')
  vim.cmd('edit ' .. vim.fn.fnameescape(path))
  local buffer = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(buffer, id)
  local client = vim.lsp.get_client_by_id(id)
  assert(vim.wait(30000, function() return client.initialized end, 20), 'no initialize answer')
  local params = { textDocument = { uri = vim.uri_from_bufnr(buffer) }, options = { tabSize = 2, insertSpaces = true } }

  local function format_now(what)
    local answer, err = client.request_sync('textDocument/formatting', params, 20000, buffer)
    assert(answer, what .. ': ' .. tostring(err))
    assert(not answer.err, what .. ': ' .. vim.inspect(answer.err))
    return answer.result or {}
  end

  -- The first request may meet the start-up scan: it answers all the same.
  vim.lsp.util.apply_text_edits(format_now('the first formatting'), buffer, 'utf-16')
  math.randomseed(7)
  local formatted = 0
  for round = 1, rounds do
    -- Indentation taken from a line inside a body, then a line added there
    -- with none: the text needs formatting again.
    local count = vim.api.nvim_buf_line_count(buffer)
    local row = math.random(2, count - 3)
    local line = vim.api.nvim_buf_get_lines(buffer, row, row + 1, true)[1]
    vim.api.nvim_buf_set_lines(buffer, row, row + 1, true, { (line:gsub('^%s+', '')), '// saved ' .. round })
    local edits = format_now('round ' .. round)
    assert(#edits > 0, 'round ' .. round .. ': no edit for a text that needs formatting')
    vim.lsp.util.apply_text_edits(edits, buffer, 'utf-16')
    local again = format_now('round ' .. round .. ' again')
    assert(#again == 0, 'round ' .. round .. ': the formatted buffer is not formatted: ' .. vim.inspect(again))
    formatted = formatted + 1
  end
  assert(formatted == rounds, formatted .. ' of ' .. rounds .. ' formatted')
  local stopped = client.id
  client.stop()
  assert(vim.wait(10000, function() return vim.lsp.get_client_by_id(stopped) == nil end, 20), 'the server did not stop')
end)

finish(ok and 'ok' or 'failure: ' .. tostring(failure))
