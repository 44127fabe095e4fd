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
  const shown = [];
  const waiters = [];
  connection.onNotification('textDocument/publishDiagnostics', (p) => {
    lists.set(p.uri, { version: p.version, diagnostics: p.diagnostics });
    for (const w of [...waiters]) w();
  });
  connection.onNotification('window/logMessage', (p) => logs.push(p));
  connection.onNotification('window/showMessage', (p) => {
    shown.push(p);
    for (const w of [...waiters]) w();
  });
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
  return { connection, lists, logs, shown, until, close };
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
  // Out of step: a ranged edit waits for the whole text, which mends it.
  change(5, [{ range: { start: { line: 1, character: 11 }, end: { line: 1, character: 12 } }, text: 'B' }]);
  change(6, [{ text: text.replace(/A/g, 'B') }]);
  await s.until(() => s.lists.get(uri) && s.lists.get(uri).version === 6, 'version 6');
  assert.deepStrictEqual(s.lists.get(uri).diagnostics, [], JSON.stringify(s.lists.get(uri)));
  assert.ok(s.logs.some((l) => l.type === 2 && l.message.startsWith('didChange: ignored invalid incremental edit for ')),
    JSON.stringify(s.logs));

  // An edit that breaks the file, then the close: the disk's findings again.
  change(7, [{ range: { start: { line: 2, character: 11 }, end: { line: 2, character: 12 } }, text: 'Missing' }]);
  await s.until(() => s.lists.get(uri).version === 7 && s.lists.get(uri).diagnostics.length > 0, 'the broken version');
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

// Edits that do not fit the document, one table: each tells the user (a
// warning shown) that the document is out of step, its requests answer
// "Content modified" (a later ranged edit too does not mend it), and the
// next full-text change gives the findings `velmar check` reports for that
// text; formatting works again.
async function editsThatDoNotFit() {
  const folder = path.join(scratch, 'unfit');
  fs.mkdirSync(folder, { recursive: true });
  // A line with an astral letter (two UTF-16 units) at character 11.
  const text = 'package P {\n  part def \u{1D538}x;\n  part a : \u{1D538}x;\n}\n';
  const cases = [
    ['end before start', { start: { line: 1, character: 5 }, end: { line: 1, character: 2 } }],
    ['negative line', { start: { line: -1, character: 0 }, end: { line: 0, character: 0 } }],
    ['negative character', { start: { line: 1, character: -3 }, end: { line: 1, character: 2 } }],
    ['non-integer character', { start: { line: 1, character: 1.5 }, end: { line: 1, character: 2 } }],
    ['a position written as text', { start: { line: '1', character: 0 }, end: { line: 1, character: 0 } }],
    ['a range without its end', { start: { line: 1, character: 0 } }],
    ['a start inside a surrogate pair', { start: { line: 1, character: 12 }, end: { line: 1, character: 13 } }],
    ['an end inside a surrogate pair', { start: { line: 1, character: 2 }, end: { line: 1, character: 12 } }],
  ];
  const files = cases.map((_, i) => path.join(folder, `m${i}.sysml`));
  files.forEach((f) => fs.writeFileSync(f, text));
  const s = await server({ workspaceFolders: [{ uri: pathToFileURL(folder).href, name: 'w' }] });
  const c = s.connection;
  // The answer; with `waits`, asked again while the publication is not current.
  const ask = async (method, params, waits = true) => {
    for (let i = 0; i < 2400; ++i) {
      try {
        return { result: await c.sendRequest(method, params) };
      } catch (error) {
        if (!waits || error.code !== -32801) return { error };
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    }
    throw new Error('no answer to ' + method);
  };
  // The fixed text each document ends with, and the findings check reports for it.
  const fixed = (i) => `package P${i} {\n  part def Q;\n    part q : Q;\n  part r : Missing${i};\n}\n`;
  const expectedFolder = path.join(scratch, 'unfit-expected');
  fs.mkdirSync(expectedFolder, { recursive: true });
  files.forEach((f, i) => fs.writeFileSync(path.join(expectedFolder, path.basename(f)), fixed(i)));
  const expected = check(expectedFolder);
  for (let i = 0; i < cases.length; ++i) {
    const [name, range] = cases[i];
    const uri = pathToFileURL(files[i]).href;
    const hover = { textDocument: { uri }, position: { line: 2, character: 3 } };
    c.sendNotification(rpc.DidOpenTextDocumentNotification.type, { textDocument: { uri, languageId: 'sysml', version: 1, text } });
    await s.until(() => s.lists.get(uri) && s.lists.get(uri).version === 1, name + ': the open');
    await ask('textDocument/hover', hover);
    const before = s.shown.length;
    c.sendNotification(rpc.DidChangeTextDocumentNotification.type,
      { textDocument: { uri, version: 2 }, contentChanges: [{ range, text: 'X' }] });
    await s.until(() => s.shown.length > before, name + ': the warning');
    const warning = s.shown[before];
    assert.strictEqual(warning.type, 2, name);
    assert.ok(warning.message.includes(uri) && warning.message.includes('out of step'), name + ': ' + warning.message);
    c.sendNotification(rpc.DidChangeTextDocumentNotification.type, { textDocument: { uri, version: 3 },
      contentChanges: [{ range: { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } }, text: ' ' }] });
    for (const [method, params] of [['textDocument/hover', hover], ['textDocument/formatting',
      { textDocument: { uri }, options: { tabSize: 2, insertSpaces: true } }], ['textDocument/documentSymbol',
      { textDocument: { uri } }]]) {
      const answer = await ask(method, params, false);
      assert.ok(answer.error && answer.error.code === -32801 && answer.error.message === 'Content modified',
        `${name}: ${method} ${JSON.stringify(answer)}`);
    }
    assert.strictEqual(s.shown.length, before + 1, name + ': one warning for the episode');
    c.sendNotification(rpc.DidChangeTextDocumentNotification.type, { textDocument: { uri, version: 4 },
      contentChanges: [{ text: fixed(i) }] });
    await s.until(() => s.lists.get(uri).version === 4, name + ': the full text');
    const report = listOf(expected, pathToFileURL(path.join(expectedFolder, path.basename(files[i]))).href);
    assert.deepStrictEqual(s.lists.get(uri).diagnostics.map((d) => [d.code, d.range.start.line, d.message]),
      report.map((d) => [d.code, d.range.start.line, d.message]), name);
    const formatted = await ask('textDocument/formatting', { textDocument: { uri }, options: { tabSize: 2, insertSpaces: true } });
    assert.ok(formatted.result && formatted.result.length === 1 && formatted.result[0].newText.includes('  part q : Q;'),
      `${name}: ${JSON.stringify(formatted)}`);
  }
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
  await editsThatDoNotFit();
  await loneFile();
  await failingProject();
  console.log('ok');
}

main().then(() => process.exit(0), (error) => {
  console.error(error && error.stack ? error.stack : String(error));
  process.exit(1);
});
