// Drives `velmar lsp` with the editor protocol's Node client library.
// Usage: node node_client.js <velmar binary> <scratch directory>
// Prints "ok" and exits 0 when every check holds; otherwise the failure.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const rpc = require('vscode-languageserver-protocol/node');

const [velmar, scratch] = process.argv.slice(2);

// One server process: initialize with `params`, ask sysml/libraryStatus,
// then shut down (or not) and exit.
async function session(params, { shutdown = true, args = ['lsp', '--no-stdlib'], log = 'lsp_server=info' } = {}) {
  const child = spawn(velmar, args, {
    env: {
      ...process.env,
      VELMAR_LOG: log,
      VELMAR_CONFIG_DIR: path.join(scratch, 'config'),
      VELMAR_DATA_DIR: path.join(scratch, 'data'),
    },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  connection.listen();
  const result = await connection.sendRequest(rpc.InitializeRequest.type,
    { processId: process.pid, rootUri: null, capabilities: {}, ...params });
  await connection.sendNotification(rpc.InitializedNotification.type, {});
  const status = await connection.sendRequest('sysml/libraryStatus', { any: [1, 'two'] });
  let longer;
  try {
    await connection.sendRequest('sysml/libraryStatusAll');
  } catch (error) {
    longer = error.code;
  }
  let shutdownResult;
  if (shutdown) shutdownResult = await connection.sendRequest(rpc.ShutdownRequest.type);
  await connection.sendNotification(rpc.ExitNotification.type);
  const code = await exited;
  connection.dispose();
  return { result, status, longer, code, stderr, shutdownResult };
}

// The fields of the "startup:initialize:end" event.
function endEvent(stderr) {
  const line = stderr.split('\n').find((l) => l.includes('startup:initialize:end'));
  assert.ok(line, 'no startup:initialize:end event in: ' + stderr);
  return line;
}

async function main() {
  const workspace = path.join(scratch, 'workspace');
  fs.mkdirSync(workspace, { recursive: true });
  const workspaceUri = 'file://' + workspace;

  const plain = await session({});
  assert.deepStrictEqual(plain.result.serverInfo, { name: 'velmar', version: '0.64.0' });
  assert.deepStrictEqual(plain.result.capabilities.experimental,
    { typeHierarchyProvider: true, host: { extraCustomMethods: ['sysml/libraryStatus'] } });
  assert.strictEqual(plain.result.capabilities.textDocumentSync, 2);
  assert.strictEqual(plain.status.stdlib.sourceKind, 'disabled');
  assert.strictEqual(plain.longer, -32601);
  assert.strictEqual(plain.code, 0);
  assert.ok(!plain.stderr.includes('startup:initialize'), 'events without performance logging');

  const noShutdown = await session({}, { shutdown: false });
  assert.strictEqual(noShutdown.code, 1);

  // Performance logging on: the two start-up events, with the trimmed trace
  // id, the roots and the library paths (a relative one joined to the first
  // folder, a number skipped, an absolute one kept).
  const traced = await session({
    workspaceFolders: [{ uri: workspaceUri, name: 'w' }],
    initializationOptions: {
      performanceLogging: { enabled: true },
      startupTraceId: '  run-7 ',
      libraryPaths: ['lib', 3, '/opt/sysml-lib'],
      codeLens: { enabled: 'no' },
    },
  });
  assert.strictEqual(traced.stderr.split('\n').filter((l) => l.includes('startup:initialize:start')).length, 1);
  const end = endEvent(traced.stderr);
  assert.ok(end.includes('trace_id=run-7 '), end);
  assert.ok(end.includes('workspace_roots=1 '), end);
  assert.ok(end.includes('library_paths=2 '), end);
  assert.ok(end.includes(workspaceUri + '/lib, file:///opt/sysml-lib'), end);

  // A blank trace id reads "-"; without a root only the absolute path remains.
  const blank = await session({
    workspaceFolders: [],
    initializationOptions: { performanceLogging: { enabled: true }, startupTraceId: '   ',
      libraryPaths: ['lib', '/opt/sysml-lib'] },
  });
  const blankEnd = endEvent(blank.stderr);
  assert.ok(blankEnd.includes('trace_id=- '), blankEnd);
  assert.ok(blankEnd.includes('workspace_roots=0 '), blankEnd);
  assert.ok(blankEnd.includes('library_paths=1 '), blankEnd);

  // Options of the wrong shape take their defaults and never fail initialize.
  const odd = await session({ initializationOptions: { performanceLogging: true, codeLens: false,
    libraryPaths: 'not a list' } });
  assert.strictEqual(odd.result.serverInfo.version, '0.64.0');
  assert.ok(!odd.stderr.includes('startup:initialize'), odd.stderr);

  // A client library path the start-up configuration already lists counts once.
  const shared = path.join(scratch, 'shared-lib');
  fs.mkdirSync(shared, { recursive: true });
  const twice = await session({
    initializationOptions: { performanceLogging: { enabled: true }, libraryPaths: [shared, shared + '/'] },
  }, { args: ['--no-stdlib', '--library-path', shared, 'lsp'] });
  const twiceEnd = endEvent(twice.stderr);
  assert.ok(twiceEnd.includes('library_paths=1 '), twiceEnd);

  // Three folders, one holding a nested project: a session per project root,
  // all closed before shutdown answers.
  const folders = ['one', 'two', 'three'].map((name) => path.join(scratch, 'projects', name));
  for (const folder of folders) {
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, 'model.sysml'), 'package M;\n');
  }
  const nested = path.join(folders[1], 'inner');
  fs.mkdirSync(nested, { recursive: true });
  fs.writeFileSync(path.join(nested, '.project.json'), '{"name":"inner","version":"1.0.0","usage":[]}');
  const projects = await session({
    workspaceFolders: folders.map((folder, i) => ({ uri: 'file://' + folder, name: 'f' + i })),
  }, { log: 'lsp_server=debug' });
  const started = projects.stderr.split('\n').filter((l) => l.includes('session started for project root'));
  const startedRoots = started.map((l) => l.slice(l.indexOf('project root ') + 'project root '.length).trim()).sort();
  assert.deepStrictEqual(startedRoots, [...folders, nested].sort(), projects.stderr);
  assert.strictEqual(projects.shutdownResult, null);
  assert.strictEqual(projects.code, 0);

  // The --stdlib-path given at start is what sysml/libraryStatus reports.
  const stdlib = path.join(scratch, 'stdlib');
  fs.mkdirSync(stdlib, { recursive: true });
  const flagged = await session({}, { args: ['--stdlib-path', stdlib, 'lsp'] });
  assert.strictEqual(flagged.status.stdlib.resolvedPath, stdlib);
  console.log('ok');
}

main().then(() => process.exit(0), (error) => {
  console.error(error && error.stack ? error.stack : String(error));
  process.exit(1);
});
