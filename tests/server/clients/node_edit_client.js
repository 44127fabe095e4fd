// No lost edit: sends one file of each given folder a long run of seeded
// didChange notifications (several changes each, astral characters, CRLF
// and lone CR, past-end positions, full replacements) without waiting,
// mirrors them with the protocol's own text document; then, after a pause
// (in which the session freezes the folder's other documents as its
// project layer), a few more, each awaited as an editor's keystrokes are.
// Checks that the diagnostics published at the last version equal `velmar
// check` of the mirror's text, and that versions never fall.
// Usage: node node_edit_client.js <velmar> <scratch> <notifications> <folder>...
// Prints "ok" and exits 0 when every check holds.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const { pathToFileURL } = require('url');
const rpc = require('vscode-languageserver-protocol/node');
const { TextDocument } = require('vscode-languageserver-textdocument');

const [velmar, scratch, countText, ...folders] = process.argv.slice(2);
const notifications = Number(countText);

function mulberry32(seed) {
  return () => {
    seed |= 0; seed = (seed + 0x6D2B79F5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pieces = ['part x;', '\n', '\r\n', '\r', '\u{1F600}', '\u00e9', '// note', '', ' ', 'attribute a = 1;\n', '}'];

// A position of the mirror that the protocol allows (past the line end and
// past the last line too), never inside a surrogate pair.
function randomPosition(doc, random) {
  const lines = doc.lineCount;
  const line = Math.floor(random() * (lines + 2));
  if (line >= lines) return { line, character: Math.floor(random() * 4) };
  const start = doc.offsetAt({ line, character: 0 });
  const end = line + 1 < lines ? doc.offsetAt({ line: line + 1, character: 0 }) : doc.getText().length;
  let character = Math.floor(random() * (end - start + 3));
  const text = doc.getText();
  const at = start + character;
  if (at > start && at < end) {
    const code = text.charCodeAt(at - 1);
    if (code >= 0xD800 && code <= 0xDBFF) character -= 1;  // inside a pair: its start
  }
  return { line, character };
}

// The mirror: each change applied to a document made afresh from the text.
// (The text document's own line index, updated in place across changes,
// goes stale when an edit joins a carriage return and a line feed.)
function applyChanges(doc, changes, version) {
  let text = doc.getText();
  for (const change of changes) {
    text = TextDocument.update(TextDocument.create(doc.uri, 'sysml', version, text), [change], version).getText();
  }
  return TextDocument.create(doc.uri, 'sysml', version, text);
}

function randomChanges(doc, original, random) {
  if (random() < 0.03) {
    // A full replacement: the original text, sometimes with other line ends.
    const ending = [null, '\r\n', '\r'][Math.floor(random() * 3)];
    return [{ text: ending ? original.replace(/\r?\n/g, ending) : original }];
  }
  const changes = [];
  const count = 1 + Math.floor(random() * 3);
  let working = doc;
  for (let i = 0; i < count; i++) {
    let start = randomPosition(working, random);
    let end = random() < 0.5 ? start : randomPosition(working, random);
    if (working.offsetAt(start) > working.offsetAt(end)) [start, end] = [end, start];
    const text = pieces[Math.floor(random() * pieces.length)];
    const change = { range: { start, end }, text };
    changes.push(change);
    working = applyChanges(working, [change], working.version + 1);
  }
  return changes;
}

async function editFolder(folder, index) {
  const copy = path.join(scratch, 'folder' + index);
  fs.cpSync(folder, copy, { recursive: true });
  const files = fs.readdirSync(copy, { recursive: true }).filter((f) => f.endsWith('.sysml')).sort();
  assert.ok(files.length > 0, 'no model file in ' + folder);
  const file = path.join(copy, files[0]);
  const uri = pathToFileURL(file).href;
  const original = fs.readFileSync(file, 'utf8');

  const child = spawn(velmar, ['lsp'], {
    env: { ...process.env, VELMAR_LOG: 'lsp_server=warn', VELMAR_CONFIG_DIR: path.join(scratch, 'config'),
      VELMAR_DATA_DIR: path.join(scratch, 'data') },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  const lastVersion = notifications + 1;
  const awaited = 30;
  const finalVersion = lastVersion + awaited;
  const waiters = new Map();
  let highest = -1;
  let fell;
  let finalList;
  let resolveFinal;
  const final = new Promise((resolve) => { resolveFinal = resolve; });
  connection.onNotification('textDocument/publishDiagnostics', (params) => {
    if (params.uri !== uri) return;
    if (params.version !== undefined) {
      if (params.version < highest) fell = `version fell from ${highest} to ${params.version}`;
      highest = params.version;
      if (params.version === lastVersion) resolveFinal();
      if (params.version === finalVersion) finalList = params.diagnostics;
      const waiter = waiters.get(params.version);
      if (waiter) { waiters.delete(params.version); waiter(); }
    }
  });
  connection.listen();
  await connection.sendRequest(rpc.InitializeRequest.type, {
    processId: process.pid, rootUri: null, capabilities: {},
    workspaceFolders: [{ uri: pathToFileURL(copy).href, name: 'w' }],
  });
  await connection.sendNotification(rpc.InitializedNotification.type, {});
  await connection.sendNotification(rpc.DidOpenTextDocumentNotification.type,
    { textDocument: { uri, languageId: 'sysml', version: 1, text: original } });

  const random = mulberry32(1000 + index);
  let mirror = TextDocument.create(uri, 'sysml', 1, original);
  for (let version = 2; version <= lastVersion; version++) {
    const contentChanges = randomChanges(mirror, original, random);
    mirror = applyChanges(mirror, contentChanges, version);
    connection.sendNotification(rpc.DidChangeTextDocumentNotification.type,
      { textDocument: { uri, version }, contentChanges });
  }
  const timer = setTimeout(() => resolveFinal(), 240000);
  await final;
  clearTimeout(timer);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  for (let version = lastVersion + 1; version <= finalVersion; version++) {
    const contentChanges = randomChanges(mirror, original, random);
    mirror = applyChanges(mirror, contentChanges, version);
    const published = new Promise((resolve) => {
      waiters.set(version, resolve);
      setTimeout(resolve, 60000);
    });
    connection.sendNotification(rpc.DidChangeTextDocumentNotification.type,
      { textDocument: { uri, version }, contentChanges });
    await published;
  }
  assert.strictEqual(fell, undefined);
  assert.ok(finalList !== undefined, `no diagnostics at version ${finalVersion} for ${uri}; highest ${highest}\n${stderr}`);
  await connection.sendRequest(rpc.ShutdownRequest.type);
  await connection.sendNotification(rpc.ExitNotification.type);
  assert.strictEqual(await exited, 0, stderr);
  connection.dispose();

  fs.writeFileSync(file, mirror.getText());
  const checked = spawnSync(velmar, ['check', copy, '--workspace-root', copy, '--format', 'json'], {
    env: { ...process.env, VELMAR_CONFIG_DIR: path.join(scratch, 'config'), VELMAR_DATA_DIR: path.join(scratch, 'data') },
    encoding: 'utf8', maxBuffer: 1 << 28,
  });
  const report = JSON.parse(checked.stdout);
  const record = report.documents.find((d) => d.uri === uri);
  assert.ok(record, 'check did not report ' + uri);
  assert.deepStrictEqual(finalList, record.diagnostics, 'the last list differs from check for ' + uri);
}

async function main() {
  for (let i = 0; i < folders.length; i++) await editFolder(folders[i], i);
  console.log('ok');
}

main().then(() => process.exit(0), (error) => {
  console.error(error && error.stack ? error.stack : String(error));
  process.exit(1);
});
