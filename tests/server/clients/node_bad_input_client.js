// Bad input loses no later edit, closed files go back to the disk, a lone
// file gets the standard library, and a project that fails admission is
// reported once while the others publish.
// Usage: node node_bad_input_client.js <velmar> <scratch>
// Prints "ok" and exits 0 when every check holds.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const { pathToFileURL } = require('url');
const rpc = require('vscode-languageserver-protocol/node');

const [velmar, scratch] = process.argv.slice(2);
const env = { ...process.env, VELMAR_LOG: 'lsp_server=warn', VELMAR_CONFIG_DIR: path.join(scratch, 'config'),
  VELMAR_DATA_DIR: path.join(scratch, 'data') };

// A server; `lists` holds the last published list per URI with its version.
async function server(params) {
  const child = spawn(velmar, ['lsp'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  const lists = new Map();
  const logs = [];
  const waiters = [];
  connection.onNotification('textDocument/publishDiagnostics', (p) => {
    lists.set(p.uri, { version: p.version, diagnostics: p.diagnostics });
    for (const w of [...waiters]) w();
  });
  connection.onNotification('window/logMessage', (p) => logs.push(p));
  connection.listen();
  await connection.sendRequest(rpc.InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities: {}, ...params });
  await connection.sendNotification(rpc.InitializedNotification.type, {});
  const until = (test, what) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('timed out waiting for ' + what + '\n' + stderr)), 240000);
    const check = () => {
      if (!test()) return;
      clearTimeout(timer);
      waiters.splice(waiters.indexOf(check), 1);
      resolve();
    };
    waiters.push(check);
    check();
  });
  const close = async () => {
    await connection.sendRequest(rpc.ShutdownRequest.type);
    await connection.sendNotification(rpc.ExitNotification.type);
    assert.strictEqual(await exited, 0, stderr);
    connection.dispose();
  };
  return { connection, lists, logs, until, close };
}

function check(folder) {
  const result = spawnSync(velmar, ['check', folder, '--workspace-root', folder, '--format', 'json'],
    { env, encoding: 'utf8', maxBuffer: 1 << 28 });
  return JSON.parse(result.stdout);
}

function listOf(report, uri) {
  const record = report.documents.find((d) => d.uri === uri);
  return record ? record.diagnostics : undefined;
}

async function badInput() {
  // A folder name with a space, "+", "#" and a non-ASCII letter.
  const folder = path.join(scratch, 'odd name+#é');
  fs.mkdirSync(folder, { recursive: true });
  const file = path.join(folder, 'model file.sysml');
  const text = 'package P {\n  part def A;\n  part a : A;\n}\n';
  fs.writeFileSync(file, text);
  const uri = pathToFileURL(file).href;
  const s = await server({ workspaceFolders: [{ uri: pathToFileURL(folder).href, name: 'w' }] });
  const c = s.connection;
  const change = (version, contentChanges, target = uri) =>
    c.sendNotification(rpc.DidChangeTextDocumentNotification.type, { textDocument: { uri: target, version }, contentChanges });
  // Before the open: a change of an unopened document, a close of an unknown one.
  change(5, [{ text: 'package Nothing;' }], pathToFileURL(path.join(folder, 'unopened.sysml')).href);
  c.sendNotification(rpc.DidCloseTextDocumentNotification.type, { textDocument: { uri: uri + 'x' } });
  c.sendNotification(rpc.DidOpenTextDocumentNotification.type, { textDocument: { uri, languageId: 'sysml', version: 1, text } });
  c.sendNotification(rpc.DidOpenTextDocumentNotification.type, { textDocument: { uri, languageId: 'sysml', version: 2, text } });
  change(3, [{ range: { start: { line: 2, character: 11 }, end: { line: 2, character: 12 } }, text: 'B' }]);  // a : B
  change(3, [{ text: 'package Stale;' }]);  // a stale version: ignored
  change(4, [{ range: { start: { line: 1, character: 5 }, end: { line: 1, character: 2 } }, text: '!' }]);  // start after end
  change(5, [{ range: { start: { line: 1, character: 11 }, end: { line: 1, character: 12 } }, text: 'B' }]);  // part def B
  await s.until(() => s.lists.get(uri) && s.lists.get(uri).version === 5, 'version 5');
  assert.deepStrictEqual(s.lists.get(uri).diagnostics, [], JSON.stringify(s.lists.get(uri)));
  assert.ok(s.logs.some((l) => l.type === 2 && l.message.startsWith('didChange: ignored invalid incremental edit for ')),
    JSON.stringify(s.logs));

  // An edit that breaks the file, then the close: the disk's findings again.
  change(6, [{ range: { start: { line: 2, character: 11 }, end: { line: 2, character: 12 } }, text: 'Missing' }]);
  await s.until(() => s.lists.get(uri).version === 6 && s.lists.get(uri).diagnostics.length > 0, 'the broken version');
  c.sendNotification(rpc.DidCloseTextDocumentNotification.type, { textDocument: { uri } });
  await s.until(() => s.lists.get(uri).version === undefined, 'the list after the close');
  assert.deepStrictEqual(s.lists.get(uri).diagnostics, listOf(check(folder), uri));

  // A new file never saved, opened broken and closed: its list is cleared.
  const unsaved = pathToFileURL(path.join(folder, 'unsaved.sysml')).href;
  c.sendNotification(rpc.DidOpenTextDocumentNotification.type,
    { textDocument: { uri: unsaved, languageId: 'sysml', version: 1, text: 'package U { part x : Nowhere; }' } });
  await s.until(() => s.lists.get(unsaved) && s.lists.get(unsaved).diagnostics.length > 0, 'the unsaved file');
  c.sendNotification(rpc.DidCloseTextDocumentNotification.type, { textDocument: { uri: unsaved } });
  await s.until(() => s.lists.get(unsaved).diagnostics.length === 0, 'the cleared unsaved file');
  await s.close();
}

async function loneFile() {
  // No workspace folder: a file using the standard library resolves it.
  const folder = path.join(scratch, 'lone');
  fs.mkdirSync(folder, { recursive: true });
  const file = path.join(folder, 'alone.sysml');
  const text = 'package Alone {\n  private import ScalarValues::*;\n  part def Car { attribute mass : Real; }\n}\n';
  fs.writeFileSync(file, text);
  const uri = pathToFileURL(file).href;
  const s = await server({});
  s.connection.sendNotification(rpc.DidOpenTextDocumentNotification.type,
    { textDocument: { uri, languageId: 'sysml', version: 1, text } });
  await s.until(() => s.lists.get(uri) && s.lists.get(uri).version === 1, 'the lone file');
  assert.deepStrictEqual(s.lists.get(uri).diagnostics, [], JSON.stringify(s.lists.get(uri)));
  await s.close();
}

async function failingProject() {
  // Two projects; one manifest cannot be read.
  const good = path.join(scratch, 'projects', 'good');
  const bad = path.join(scratch, 'projects', 'bad');
  fs.mkdirSync(good, { recursive: true });
  fs.mkdirSync(bad, { recursive: true });
  fs.writeFileSync(path.join(good, 'g.sysml'), 'package G { part def X; part y : Missing; }\n');
  fs.writeFileSync(path.join(bad, 'b.sysml'), 'package B;\n');
  fs.writeFileSync(path.join(bad, '.project.json'), '{ this is not json');
  const s = await server({ workspaceFolders: [{ uri: pathToFileURL(good).href, name: 'g' },
    { uri: pathToFileURL(bad).href, name: 'b' }] });
  const uri = pathToFileURL(path.join(good, 'g.sysml')).href;
  await s.until(() => s.lists.get(uri) !== undefined, 'the good project');
  assert.deepStrictEqual(s.lists.get(uri).diagnostics, listOf(check(good), uri));
  const failures = s.logs.filter((l) => l.type === 1 && l.message.startsWith('SysML project '));
  assert.strictEqual(failures.length, 1, JSON.stringify(s.logs));
  await s.close();
}

async function main() {
  await badInput();
  await loneFile();
  await failingProject();
  console.log('ok');
}

main().then(() => process.exit(0), (error) => {
  console.error(error && error.stack ? error.stack : String(error));
  process.exit(1);
});
