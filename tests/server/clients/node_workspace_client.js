// The workspace as an editor sees it change, on copies in a scratch folder:
// - requests right after an edit answer "Content modified" until that
//   revision is published; outside every project they name the registry's
//   text; workspace symbols of a current workspace are a list;
// - library paths: the initialization paths stay on null settings, a new
//   path whose package the workspace imports removes the unresolved-import
//   finding, and the same settings twice re-index once (performance lines);
// - a `.project.json` added to a subfolder gives it its own session, with
//   `velmar check`'s lists;
// - a document opened through a symlinked folder, deleted on disk and
//   closed, has its list cleared;
// - a file rewritten every 500 ms during start-up does not stop admission;
// - a changed file that cannot be read keeps its document and its list,
//   with a warning, and the watched-files performance line counts it
//   neither as read nor as deleted; opens and edits write their performance lines,
//   and an edit at a version already seen is logged as refused; the
//   diagnostics fan-out, a reopened document's list and the semantic-token
//   requests write their events to standard error.
// Usage: node node_workspace_client.js <velmar> <scratch> <folder>
// Prints "ok" and exits 0 when every check holds.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const { pathToFileURL } = require('url');
const rpc = require('vscode-languageserver-protocol/node');

const [velmar, scratch, folder] = process.argv.slice(2);
const env = { ...process.env, VELMAR_LOG: 'lsp_server=warn', VELMAR_CONFIG_DIR: path.join(scratch, 'config'),
  VELMAR_DATA_DIR: path.join(scratch, 'data') };
const uriOf = (file) => pathToFileURL(file).href;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function check(root, extra = []) {
  const result = spawnSync(velmar, [...extra, 'check', root, '--workspace-root', root, '--format', 'json'],
    { env, encoding: 'utf8', maxBuffer: 1 << 28 });
  return JSON.parse(result.stdout);
}

// A server on a workspace folder, with the lists and log lines it sent.
async function serve(root, options = {}, rootUri = uriOf(root), log = env.VELMAR_LOG) {
  const child = spawn(velmar, ['lsp'], { env: { ...env, VELMAR_LOG: log }, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  const server = { connection: null, lists: new Map(), logs: [], waiters: [], ready: 0, stderr: () => stderr };
  const wake = () => { for (const w of [...server.waiters]) w(); };
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
    wake();
  });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  server.connection = connection;
  connection.onNotification('textDocument/publishDiagnostics', (p) => {
    server.lists.set(p.uri, p.diagnostics);
    wake();
  });
  connection.onNotification('window/logMessage', (p) => {
    server.logs.push(p.message);
    wake();
  });
  connection.onNotification('velmar/semanticIndexReady', () => { server.ready += 1; wake(); });
  connection.onRequest('client/registerCapability', () => null);
  connection.listen();
  await connection.sendRequest(rpc.InitializeRequest.type, { processId: process.pid, rootUri: null,
    capabilities: { workspace: { didChangeWatchedFiles: { dynamicRegistration: true } } },
    initializationOptions: options, workspaceFolders: [{ uri: rootUri, name: 'w' }] });
  await connection.sendNotification(rpc.InitializedNotification.type, {});
  server.until = (what, test, bound = 240000) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('timed out: ' + what + '\n' + stderr)), bound);
    const probe = () => {
      if (!test()) return;
      clearTimeout(timer);
      server.waiters.splice(server.waiters.indexOf(probe), 1);
      resolve();
    };
    server.waiters.push(probe);
    probe();
  });
  // Every document of the report has its list.
  server.matches = (report) => report.documents.every((d) => {
    const mine = server.lists.get(d.uri);
    return mine !== undefined && JSON.stringify(mine) === JSON.stringify(d.diagnostics);
  });
  server.close = async () => {
    await connection.sendRequest(rpc.ShutdownRequest.type);
    await connection.sendNotification(rpc.ExitNotification.type);
    assert.strictEqual(await exited, 0, stderr);
    connection.dispose();
  };
  server.watched = (changes) => connection.sendNotification(rpc.DidChangeWatchedFilesNotification.type, { changes });
  server.hover = (uri) => connection.sendRequest('textDocument/hover',
    { textDocument: { uri }, position: { line: 0, character: 0 } }).then((r) => ({ result: r }), (e) => ({ error: e }));
  return server;
}

async function requests() {
  const copy = path.join(scratch, 'requests');
  fs.cpSync(folder, copy, { recursive: true });
  const server = await serve(copy);
  const report = check(copy);
  await server.until('the start-up lists', () => server.matches(report));
  const file = fs.readdirSync(copy).filter((f) => f.endsWith('.sysml')).sort()[0];
  const uri = uriOf(path.join(copy, file));
  const text = fs.readFileSync(path.join(copy, file), 'utf8');
  server.connection.sendNotification(rpc.DidOpenTextDocumentNotification.type,
    { textDocument: { uri, languageId: 'sysml', version: 1, text } });
  await server.until('the open document', () => server.lists.has(uri));
  server.connection.sendNotification(rpc.DidChangeTextDocumentNotification.type,
    { textDocument: { uri, version: 2 }, contentChanges: [{ text: text + '\npart def Added;\n' }] });
  // A hover sent right after the change waits for the build of that change
  // and answers from its publication: null off any word, else markdown.
  const answer = await server.hover(uri);
  assert.ok(!answer.error && (answer.result === null || answer.result.contents.kind === 'markdown'),
    `hover right after a change: ${JSON.stringify(answer)}`);
  const outside = await server.hover('file:///nowhere/else.sysml');
  assert.strictEqual(outside.error && outside.error.code, -32602);
  assert.strictEqual(outside.error.message, 'document URI is outside the configured workspace projects');
  const symbols = await server.connection.sendRequest('workspace/symbol', { query: 'x' });
  assert.ok(Array.isArray(symbols) && symbols.length > 0 && symbols.every((s) => s.name.toLowerCase().includes('x')),
    JSON.stringify(symbols.slice(0, 3)));
  // Folding answers from the document's newest parse, published or not.
  const folds = await server.connection.sendRequest('textDocument/foldingRange', { textDocument: { uri } });
  assert.ok(Array.isArray(folds) && folds.length > 0, JSON.stringify(folds));
  await server.close();
}

async function libraryPaths() {
  const base = path.join(scratch, 'libraries');
  for (const [dir, file, text] of [['libA', 'alpha.sysml', 'package Alpha { part def A; }\n'],
    ['libB', 'beta.sysml', 'package Beta { part def B; }\n'],
    ['w', 'use.sysml', 'package Use {\n  private import Alpha::*;\n  private import Beta::*;\n  part a : A;\n  part b : B;\n}\n']]) {
    fs.mkdirSync(path.join(base, dir), { recursive: true });
    fs.writeFileSync(path.join(base, dir, file), text);
  }
  const root = path.join(base, 'w');
  const libA = path.join(base, 'libA');
  const libB = path.join(base, 'libB');
  const use = uriOf(path.join(root, 'use.sysml'));
  const server = await serve(root, { libraryPaths: [libA], performanceLogging: { enabled: true } });
  const reindexes = () => server.logs.filter((l) => l.includes('"event":"backend:didChangeConfigurationReindex"')).length;
  const imports = () => (server.lists.get(use) || []).filter((d) => d.code === 'unresolved_import_target');
  const first = check(root, ['--library-path', libA]);
  await server.until('the start-up list', () => server.matches(first));
  // Only the import of Beta (line 2) does not resolve.
  assert.deepStrictEqual(imports().map((d) => d.range.start.line), [2]);

  // Null settings keep the initialization paths: nothing is re-indexed.
  server.connection.sendNotification('workspace/didChangeConfiguration', { settings: null });
  // A path whose package the workspace imports: the finding goes.
  const settings = { settings: { velmar: { libraryPaths: [libB] } } };
  server.connection.sendNotification('workspace/didChangeConfiguration', settings);
  const both = check(root, ['--library-path', libA, '--library-path', libB]);
  await server.until('the list with both libraries', () => server.matches(both));
  assert.deepStrictEqual(imports(), []);
  // The same settings again: no second re-index.
  server.connection.sendNotification('workspace/didChangeConfiguration', settings);
  await server.connection.sendRequest('workspace/symbol', { query: '' }).catch(() => null);
  await sleep(1500);
  assert.strictEqual(reindexes(), 1, server.logs.join('\n'));
  await server.close();
}

async function nestedProject() {
  const copy = path.join(scratch, 'nested');
  fs.cpSync(folder, copy, { recursive: true });
  const sub = path.join(copy, 'sub');
  fs.mkdirSync(sub);
  fs.writeFileSync(path.join(sub, 'part.sysml'), 'package SubProject { part def Local; part p : Missing; }\n');
  const server = await serve(copy);
  const report = check(copy);
  await server.until('the start-up lists', () => server.matches(report));
  fs.writeFileSync(path.join(sub, '.project.json'), '{"name":"sub","version":"1.0.0"}\n');
  server.watched([{ uri: uriOf(path.join(sub, '.project.json')), type: 1 }]);
  const own = check(sub);
  await server.until('the nested project\'s lists', () => server.matches(own));
  await server.close();
}

async function symlinkedDeletion() {
  const real = path.join(scratch, 'real');
  fs.cpSync(folder, real, { recursive: true });
  const link = path.join(scratch, 'link');
  fs.symlinkSync(real, link);
  const files = fs.readdirSync(real).filter((f) => f.endsWith('.sysml')).sort();
  const server = await serve(link, {}, uriOf(link));
  const report = check(real);
  await server.until('the start-up lists', () => server.matches(report));
  // Opened through the link, deleted on disk, then closed.
  const target = uriOf(path.join(link, files[0]));
  const text = fs.readFileSync(path.join(real, files[0]), 'utf8');
  server.connection.sendNotification(rpc.DidOpenTextDocumentNotification.type,
    { textDocument: { uri: target, languageId: 'sysml', version: 1, text: text + '\npart broken : NoSuchType;\n' } });
  await server.until('the open document\'s list', () => (server.lists.get(target) || []).length > 0);
  fs.rmSync(path.join(real, files[0]));
  server.watched([{ uri: target, type: 3 }]);
  server.connection.sendNotification(rpc.DidCloseTextDocumentNotification.type, { textDocument: { uri: target } });
  await server.until('the deleted document\'s cleared list', () => (server.lists.get(target) || [1]).length === 0);
  await server.close();
}

// The scan of the start-up wait is refused while observations renew its
// token; the file keeps churning until one is admitted (the server's
// debug line), then the lists settle on `check`'s.
async function churn() {
  const copy = path.join(scratch, 'churn');
  fs.cpSync(folder, copy, { recursive: true });
  const file = path.join(copy, fs.readdirSync(copy).filter((f) => f.endsWith('.sysml')).sort()[0]);
  const original = fs.readFileSync(file, 'utf8');
  let round = 0;
  let server = null;
  const rewrite = () => {
    round += 1;
    fs.writeFileSync(file, original + '\n// rewrite ' + round + '\n');
    if (server) server.watched([{ uri: uriOf(file), type: 2 }]);
  };
  rewrite();
  const timer = setInterval(rewrite, 500);
  server = await serve(copy, {}, uriOf(copy), 'lsp_server=warn,lsp_server::lsp_runtime::documents::scan=debug');
  await server.until('admission while the file churns', () => server.stderr().includes('start-up scan admitted'), 120000);
  clearInterval(timer);
  fs.writeFileSync(file, original);
  server.watched([{ uri: uriOf(file), type: 2 }]);
  const settled = check(copy);
  await server.until('the lists after the churn', () => server.matches(settled));
  await server.close();
}

async function unreadableChange() {
  const copy = path.join(scratch, 'unreadable');
  fs.cpSync(folder, copy, { recursive: true });
  const file = path.join(copy, fs.readdirSync(copy).filter((f) => f.endsWith('.sysml')).sort()[0]);
  const original = fs.readFileSync(file);
  const uri = uriOf(file);
  // A source with parse findings: the start-up scan tells them.
  const broken = path.join(copy, 'zz_broken.sysml');
  fs.writeFileSync(broken, 'package Broken {\n  part def A {\n    junk words here;\n  }\n}\n');
  const server = await serve(copy, { performanceLogging: { enabled: true }, startupTraceId: 'trace "7"' }, uriOf(copy),
    'lsp_server=warn,lsp_server::lsp_runtime::diagnostics=info,lsp_server::lsp_runtime::features=info');
  const report = check(copy);
  await server.until('the start-up lists', () => server.matches(report));
  // The start-up pass: its phases, and the parse findings of what it admitted.
  const phases = server.logs.find((l) => l.includes('"event":"backend:startupScanPhases"'));
  assert.ok(/^\[SysML\]\[perf\] \{"event":"backend:startupScanPhases","traceId":"trace \\"7\\"","discoverReadMs":\d+,"parseWorkersMs":\d+,"libraryInventoryMs":\d+,"sourceAdmissionMs":\d+,"loadedFiles":(\d+),"analysisScheduled":true,"totalMs":\d+\}$/
    .test(phases), phases);
  assert.strictEqual(Number(/"loadedFiles":(\d+)/.exec(phases)[1]), report.documents.length, phases);
  const note = server.logs.find((l) => l.startsWith('sysml parse for editor produced '));
  assert.ok(note && note.includes(' diagnostic(s) for ' + uriOf(broken) + ' during workspace_scan_batch: 3:5 '), note);
  // The start-up publication's fan-out in the performance log.
  await server.until('the workspace diagnostics event',
    () => / event=diagnostics:workspace target_uris=0 published_docs=\d+ discovered_docs=\d+ diagnostics=\d+ elapsed_ms=\d+/
      .test(server.stderr()));
  const watchedLines = () => server.logs.filter((l) => l.includes('"event":"backend:didChangeWatchedFiles"'));
  // Not UTF-8: the editor keeps what it had.
  fs.writeFileSync(file, Buffer.concat([original, Buffer.from([0xff, 0xfe, 0x0a])]));
  server.watched([{ uri, type: 2 }]);
  const warning = 'didChangeWatchedFiles: failed to read changed file ' + uri + ': not valid UTF-8';
  await server.until('the read warning', () => server.logs.includes(warning), 60000);
  server.watched([{ uri: 'https://example.com/models/x.sysml', type: 1 }]);
  await server.until('the non-file warning',
    () => server.logs.includes('didChangeWatchedFiles: ignored non-file URI https://example.com/models/x.sysml'), 60000);
  await server.connection.sendRequest('workspace/symbol', { query: '' }).catch(() => null);
  await sleep(1000);
  assert.ok(server.matches(report), 'the unreadable file lost its list');
  // Readable again: a change that counts as read.
  fs.writeFileSync(file, original);
  server.watched([{ uri, type: 2 }]);
  await server.until('the watched-files line', () => watchedLines().some((l) => l.includes('"changedOrCreatedUris":1')));
  assert.ok(watchedLines().every((l) => l.includes('"deletedUris":0')), watchedLines().join('\n'));
  await server.until('the lists after the change', () => server.matches(report));
  // An edit writes its line; one at a version already seen is refused, and
  // the refusal is logged.
  const text = original.toString('utf8');
  server.connection.sendNotification(rpc.DidOpenTextDocumentNotification.type,
    { textDocument: { uri, languageId: 'sysml', version: 1, text } });
  const change = { textDocument: { uri, version: 2 }, contentChanges: [{ text: text + '\npart def Added;\n' }] };
  server.connection.sendNotification(rpc.DidChangeTextDocumentNotification.type, change);
  server.connection.sendNotification(rpc.DidChangeTextDocumentNotification.type, change);
  await server.until('the open line', () => server.logs.some((l) => l.includes('"event":"backend:didOpen"')));
  const open = server.logs.find((l) => l.includes('"event":"backend:didOpen"'));
  assert.ok(open.includes('"openStatus":"alreadyIndexed"') && open.includes('"scheduledRelink":false'), open);
  // The text was the session's: its list is sent from the publication in
  // force, and the open's completion is logged.
  await server.until('the open completion line', () => server.logs.some((l) => l.includes('"event":"backend:didOpenComplete"')));
  const complete = server.logs.find((l) => l.includes('"event":"backend:didOpenComplete"'));
  const times = /^\[SysML\]\[perf\] \{"event":"backend:didOpenComplete","uri":"[^"]+","diagnosticsMs":(\d+),"totalMs":(\d+)\}$/
    .exec(complete);
  assert.ok(times && Number(times[2]) >= Number(times[1]), complete);
  assert.ok(/ event=diagnostics:document uri=file:\S+ elapsed_ms=\d+/.test(server.stderr()), server.stderr());
  // Semantic tokens write their request events.
  const tokens = await server.connection.sendRequest('textDocument/semanticTokens/full', { textDocument: { uri } });
  assert.ok(Array.isArray(tokens.data), JSON.stringify(tokens));
  await server.connection.sendRequest('textDocument/semanticTokens/range',
    { textDocument: { uri }, range: { start: { line: 0, character: 0 }, end: { line: 3, character: 0 } } });
  await server.until('the token events', () => server.stderr().includes('event=feature:semanticTokensRange'));
  assert.ok(new RegExp('semantic tokens full request completed event=feature:semanticTokensFull uri=\\S+ token_count=' +
    tokens.data.length / 5 + ' log_count=0 elapsed_ms=\\d+ request_count=1').test(server.stderr()), server.stderr());
  assert.ok(/semantic tokens range request completed event=feature:semanticTokensRange uri=\S+ start_line=0 end_line=3 token_count=\d+ log_count=0 elapsed_ms=\d+ request_count=1/
    .test(server.stderr()), server.stderr());
  const edits = () => server.logs.filter((l) => l.includes('"event":"backend:didChange"'));
  await server.until('two edit lines', () => edits().length === 2);
  assert.ok(edits()[0].startsWith('[SysML][perf] {"event":"backend:didChange","uri":' + JSON.stringify(uri) +
    ',"version":2,"applyChangesMs":'), edits()[0]);
  assert.ok(edits()[0].includes('"sourceChanged":true') && edits()[1].includes('"sourceChanged":false'), edits().join('\n'));
  assert.ok(server.logs.includes('didChange for ' + uri + ' (version 2) was rejected: StaleVersion { current: 2, received: 2 }'),
    server.logs.join('\n'));
  await server.close();
}

async function main() {
  await requests();
  await libraryPaths();
  await nestedProject();
  await symlinkedDeletion();
  await churn();
  await unreadableChange();
  console.log('ok');
}

main().then(() => process.exit(0), (error) => {
  console.error(error && error.stack ? error.stack : String(error));
  process.exit(1);
});
