-- Drives `velmar lsp` with Neovim's own client, headless.
-- Environment: VELMAR_BIN (the binary), VELMAR_RESULT (a file for the outcome).
-- Writes "ok" to the result file when every check holds, else the failure.

local velmar = os.getenv('VELMAR_BIN')
local result_path = os.getenv('VELMAR_RESULT')

local function finish(text)
  local file = io.open(result_path, 'w')
  file:write(text)
  file:close()
  vim.cmd('qa!')
end

-- Starts a client; returns its id and a table that collects what happened.
local function start()
  local seen = {}
  local id = vim.lsp.start_client({
    name = 'velmar',
    cmd = { velmar, 'lsp', '--no-stdlib' },
    root_dir = vim.fn.getcwd(),
    on_init = function(_, result) seen.version = result.serverInfo and result.serverInfo.version end,
    on_exit = function(code) seen.exit_code = code end,
  })
  return id, seen
end

local ok, failure = pcall(function()
  local id, seen = start()
  assert(id, 'the client did not start')
  assert(vim.wait(10000, function() return seen.version ~= nil end), 'no initialize answer')
  assert(seen.version == '0.64.0', 'version ' .. tostring(seen.version))
  local client = vim.lsp.get_client_by_id(id)
  local answer = client.request_sync('sysml/libraryStatus', {}, 10000)
  assert(answer and answer.result and answer.result.stdlib, 'no library status: ' .. vim.inspect(answer))
  assert(answer.result.stdlib.sourceKind == 'disabled', vim.inspect(answer.result.stdlib))
  local missing = client.request_sync('sysml/libraryStatusNow', {}, 10000)
  assert(missing and missing.err and missing.err.code == -32601, vim.inspect(missing))
  client.stop()  -- shutdown, then exit
  assert(vim.wait(10000, function() return seen.exit_code ~= nil end), 'no exit')
  assert(seen.exit_code == 0, 'exit status ' .. tostring(seen.exit_code))

  -- exit without shutdown
  local id2, seen2 = start()
  assert(vim.wait(10000, function() return seen2.version ~= nil end), 'no second initialize answer')
  vim.lsp.get_client_by_id(id2).notify('exit', nil)
  assert(vim.wait(10000, function() return seen2.exit_code ~= nil end), 'no exit without shutdown')
  assert(seen2.exit_code == 1, 'exit status without shutdown ' .. tostring(seen2.exit_code))
end)

finish(ok and 'ok' or tostring(failure))
