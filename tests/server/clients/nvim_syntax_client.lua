-- The parse-only features through Neovim's own client, headless: semantic
-- tokens (whole and range), folding ranges, document symbols and
-- formatting of a CRLF file with accented and astral names, checked in
-- UTF-16 columns; then random buffer edits, after which every answer
-- equals that of a second server opened on the final text.
-- Environment: VELMAR_BIN, VELMAR_ROOT (a scratch folder), VELMAR_EDITS,
-- VELMAR_RESULT (a file for "ok" or the failure text).

local velmar = os.getenv('VELMAR_BIN')
local root = os.getenv('VELMAR_ROOT')
local edits = tonumber(os.getenv('VELMAR_EDITS') or '200')
local result_path = os.getenv('VELMAR_RESULT')

local function finish(text)
  local file = io.open(result_path, 'w')
  file:write(text)
  file:close()
  vim.cmd('qa!')
end

local text0 = "package 'Caf\u{e9}' {\r\n    part def Wheel;\r\n  part '\u{1D538}x' : Wheel {\r\n attribute mass;\r\n  }\r\n"
  .. "  // a comment\r\n  action def 'M\u{e4}hen' { in item w : Wheel; }\r\n}\r\n"

local function write_file(path, text)
  local file = assert(io.open(path, 'wb'))
  file:write(text)
  file:close()
end

-- A server on `folder` with `path` open in a buffer of its own.
local function open(folder, path, text)
  vim.fn.mkdir(folder, 'p')
  write_file(path, text)
  local id = vim.lsp.start_client({
    name = 'velmar',
    cmd = { velmar, 'lsp', '--no-stdlib' },
    root_dir = folder,
    workspace_folders = { { uri = vim.uri_from_fname(folder), name = 'w' } },
  })
  assert(id, 'the client did not start')
  vim.cmd('edit ' .. vim.fn.fnameescape(path))
  local buffer = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(buffer, id)
  local client = vim.lsp.get_client_by_id(id)
  assert(vim.wait(30000, function() return client.initialized end, 20), 'no initialize answer')
  return client, buffer
end

-- Asks until the parse of the newest text is there (-32801 meanwhile).
local function ask(client, buffer, method, params)
  for _ = 1, 600 do
    local answer, err = client.request_sync(method, params, 20000, buffer)
    assert(answer, method .. ': ' .. tostring(err))
    if not answer.err then return answer.result end
    assert(answer.err.code == -32801, method .. ': ' .. vim.inspect(answer.err))
    vim.wait(50)
  end
  error('no answer to ' .. method)
end

local function answers(client, buffer)
  local doc = { textDocument = { uri = vim.uri_from_bufnr(buffer) } }
  local range = vim.tbl_extend('force', doc,
    { range = { start = { line = 1, character = 0 }, ['end'] = { line = 4, character = 0 } } })
  local format = vim.tbl_extend('force', doc, { options = { tabSize = 2, insertSpaces = true } })
  return {
    tokens = ask(client, buffer, 'textDocument/semanticTokens/full', doc),
    range = ask(client, buffer, 'textDocument/semanticTokens/range', range),
    folding = ask(client, buffer, 'textDocument/foldingRange', doc),
    symbols = ask(client, buffer, 'textDocument/documentSymbol', doc),
    format = ask(client, buffer, 'textDocument/formatting', format),
  }
end

local function before(a, b) return a.line < b.line or (a.line == b.line and a.character <= b.character) end
local function inside(inner, outer) return before(outer.start, inner.start) and before(inner['end'], outer['end']) end

-- The text of line `row` from UTF-16 column `from` to `to`.
local function spell(buffer, row, from, to)
  local line = vim.api.nvim_buf_get_lines(buffer, row, row + 1, true)[1]
  return line:sub(vim.str_byteindex(line, from, true) + 1, vim.str_byteindex(line, to, true))
end

local function stop(client)
  local id = client.id
  client.stop()
  assert(vim.wait(10000, function() return vim.lsp.get_client_by_id(id) == nil end, 20), 'the server did not stop')
end

local ok, failure = pcall(function()
  local folder = root .. '/w'
  local client, buffer = open(folder, folder .. '/a.sysml', text0)
  assert(vim.bo[buffer].fileformat == 'dos', 'the file is not read as CRLF')
  local got = answers(client, buffer)

  -- Tokens: in order, never overlapping; the quoted names are one token each.
  local data = got.tokens.data
  assert(#data % 5 == 0 and #data > 0, 'token data ' .. #data)
  local line, start, stop_at = 0, 0, 0
  local spelled = {}
  for i = 1, #data, 5 do
    if data[i] > 0 then line = line + data[i]; start = data[i + 1]; stop_at = 0 else start = start + data[i + 1] end
    assert(start >= stop_at, 'tokens overlap at line ' .. line)
    stop_at = start + data[i + 2]
    spelled[spell(buffer, line, start, stop_at)] = data[i + 3]
  end
  assert(spelled["'\u{1D538}x'"] == 10, 'the astral name is not one property token: ' .. vim.inspect(spelled))
  assert(spelled["'M\u{e4}hen'"] == 11, "the accented action is not one function token")
  assert(spelled["'Caf\u{e9}'"] == 7, 'the package name is not a namespace token')
  assert(#got.range.data > 0 and #got.range.data < #data, 'range tokens ' .. #got.range.data)

  -- Folding: sorted, each start below its end.
  assert(#got.folding >= 2, 'folds ' .. #got.folding)
  for i, fold in ipairs(got.folding) do
    assert(fold.startLine < fold.endLine, 'fold ' .. i)
    if i > 1 then assert(got.folding[i - 1].startLine <= fold.startLine, 'folds out of order') end
  end

  -- Symbols: names, selections inside ranges, children inside parents.
  local function walk(symbols, parent)
    for _, s in ipairs(symbols) do
      assert(#s.name > 0, 'empty symbol name')
      assert(inside(s.selectionRange, s.range), 'selection outside range: ' .. s.name)
      if parent then assert(inside(s.range, parent.range), 'child outside parent: ' .. s.name) end
      walk(s.children or {}, s)
    end
  end
  walk(got.symbols, nil)
  local astral
  for _, s in ipairs(got.symbols[1].children) do
    if s.name:find('\u{1D538}x', 1, true) then astral = s end
  end
  assert(astral, 'no astral symbol')
  assert(astral.selectionRange.start.character == 7, 'astral selection at ' .. astral.selectionRange.start.character)
  assert(spell(buffer, astral.selectionRange.start.line, astral.selectionRange.start.character,
    astral.selectionRange['end'].character):find('\u{1D538}x', 1, true), 'the selection does not spell the name')

  -- Formatting: one edit that keeps CRLF; applied, the file is formatted.
  assert(#got.format == 1, 'format edits ' .. #got.format)
  local formatted = got.format[1].newText
  assert(formatted:find('\r\n  part def Wheel;\r\n', 1, true), 'not reindented: ' .. formatted)
  assert(not formatted:gsub('\r\n', ''):find('\n', 1, true), 'line endings changed')
  vim.lsp.util.apply_text_edits(got.format, buffer, 'utf-16')
  local again = ask(client, buffer, 'textDocument/formatting',
    { textDocument = { uri = vim.uri_from_bufnr(buffer) }, options = { tabSize = 2, insertSpaces = true } })
  assert(#again == 0, 'formatting twice changes the text: ' .. vim.inspect(again))

  -- Random edits in the buffer.
  math.randomseed(11)
  local pieces = { 'part p;', ' ', '}', '{', "'\u{fc}\u{1D539}'", 'attribute a : Wheel;', '//x', '/*', '*/', 'Wheel', '' }
  for _ = 1, edits do
    local count = vim.api.nvim_buf_line_count(buffer)
    local row = math.random(0, count - 1)
    local text = vim.api.nvim_buf_get_lines(buffer, row, row + 1, true)[1]
    local chars = vim.str_utfindex(text)
    local a = math.random(0, chars)
    local b = math.min(chars, a + math.random(0, 3))
    local replacement = { pieces[math.random(#pieces)] }
    if math.random() < 0.15 then replacement = { replacement[1], pieces[math.random(#pieces)] } end
    vim.api.nvim_buf_set_text(buffer, row, vim.str_byteindex(text, a), row, vim.str_byteindex(text, b), replacement)
  end
  local edited = answers(client, buffer)
  local lines = vim.api.nvim_buf_get_lines(buffer, 0, -1, true)
  local final = table.concat(lines, '\r\n') .. '\r\n'
  stop(client)

  local fresh_folder = root .. '/fresh'
  local fresh, fresh_buffer = open(fresh_folder, fresh_folder .. '/a.sysml', final)
  local expected = answers(fresh, fresh_buffer)
  stop(fresh)
  for _, key in ipairs({ 'tokens', 'range', 'folding', 'symbols', 'format' }) do
    assert(vim.deep_equal(edited[key], expected[key]),
      key .. ' after the edits differs from a fresh server: ' .. vim.inspect(edited[key]) .. ' vs ' ..
      vim.inspect(expected[key]))
  end
end)

finish(ok and 'ok' or 'failure: ' .. tostring(failure))
