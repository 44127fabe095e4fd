// Typing as a user types into a file of one package: seeded keystrokes,
// each awaited as an editor's are, that type a letter into a declared name,
// an imported name or a specialisation's target (and often take it away
// again), or a new member into a body. At every `every`-th version, and at
// the last, the published list must equal `velmar check` of the mirror's
// text (the folder copied with that text in the file), and versions never
// fall.
// Usage: node node_typing_client.js <velmar> <scratch> <keystrokes> <every> <folder> <file>...
// Prints "ok" and exits 0 when every check holds.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const { pathToFileURL } = require('url');
const rpc = require('vscode-languageserver-protocol/node');
const { TextDocument } = require('vscode-languageserver-textdocument');

const [velmar, scratch, countText, everyText, ...pairs] = process.argv.slice(2);
const keystrokes = Number(countText);
const every = Number(everyText);

function mulberry32(seed) {
  return () => {
    seed |= 0; seed = (seed + 0x6D2B79F5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const environment = () => ({
  ...process.env, VELMAR_CONFIG_DIR: path.join(scratch, 'config'), VELMAR_DATA_DIR: path.join(scratch, 'data'),
});

// The places of the text a keystroke of `kind` goes to: just after the
// first character of a declared name, of an imported name, of a
// specialisation's target; or the start of the line after one that opens
// a body.
const kKinds = {
  name: /^[ \t]*(?:(?:abstract|private|public|protected)\s+)*(?:part|attribute|port|action|item|state|requirement|constraint|calc|connection|interface|occurrence|enum|package)(?:\s+def)?\s+([A-Za-z_][A-Za-z0-9_]*)/gm,
  import: /\bimport\s+([A-Za-z_][A-Za-z0-9_]*)/g,
  specialisation: /(?::>>?|\bsubsets\b|\bredefines\b|[^:]:(?!:))\s*([A-Za-z_][A-Za-z0-9_]*)/g,
  body: /\{[ \t]*\r?\n/g,
};
const kWords = new Set(['def', 'redefines', 'subsets', 'ref', 'in', 'out', 'inout', 'individual', 'variation',
  'references', 'all', 'abstract', 'end', 'action', 'part', 'attribute', 'port', 'item', 'state']);

function places(text, kind) {
  const found = [];
  for (const match of text.matchAll(kKinds[kind])) {
    if (kind === 'body') {
      found.push(match.index + match[0].length);
      continue;
    }
    const name = match[1];
    if (kWords.has(name)) continue;
    found.push(match.index + match[0].length - name.length + 1);
  }
  return found;
}

function checkList(folder, file, text, uri) {
  const copy = fs.mkdtempSync(path.join(scratch, 'check-'));
  fs.cpSync(folder, copy, { recursive: true });
  fs.writeFileSync(path.join(copy, path.relative(folder, file)), text);
  const checked = spawnSync(velmar, ['check', copy, '--workspace-root', copy, '--format', 'json'], {
    env: environment(), encoding: 'utf8', maxBuffer: 1 << 28,
  });
  // The check ran on a copy: its URIs (related locations too) name the
  // editor's folder instead.
  const report = JSON.parse(checked.stdout.split(pathToFileURL(copy).href).join(pathToFileURL(folder).href));
  const name = path.relative(copy, path.join(copy, path.relative(folder, file)));
  const record = report.documents.find((d) => decodeURIComponent(d.uri).endsWith('/' + name.split(path.sep).join('/')));
  assert.ok(record, 'check did not report ' + uri);
  fs.rmSync(copy, { recursive: true, force: true });
  return record.diagnostics;
}

async function typeInto(source, relative, index) {
  const folder = path.join(scratch, 'folder' + index);
  fs.cpSync(source, folder, { recursive: true });
  const file = path.join(folder, relative);
  const uri = pathToFileURL(file).href;
  const original = fs.readFileSync(file, 'utf8');

  const child = spawn(velmar, ['lsp'], { env: { ...environment(), VELMAR_LOG: 'lsp_server=warn' },
    stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  const lists = new Map();
  const waiters = new Map();
  let highest = -1;
  let fell;
  connection.onNotification('textDocument/publishDiagnostics', (params) => {
    if (params.uri !== uri || params.version === undefined) return;
    if (params.version < highest) fell = `version fell from ${highest} to ${params.version}`;
    highest = params.version;
    lists.set(params.version, params.diagnostics);
    const waiter = waiters.get(params.version);
    if (waiter) { waiters.delete(params.version); waiter(); }
  });
  connection.listen();
  await connection.sendRequest(rpc.InitializeRequest.type, {
    processId: process.pid, rootUri: null, capabilities: {},
    workspaceFolders: [{ uri: pathToFileURL(folder).href, name: 'w' }],
  });
  await connection.sendNotification(rpc.InitializedNotification.type, {});
  const awaitVersion = (version) => new Promise((resolve) => {
    if (lists.has(version)) return resolve();
    waiters.set(version, resolve);
    setTimeout(resolve, 120000);
  });
  let opened = awaitVersion(1);
  await connection.sendNotification(rpc.DidOpenTextDocumentNotification.type,
    { textDocument: { uri, languageId: 'sysml', version: 1, text: original } });
  await opened;
  // The cursor lands in the file first, as it does before typing.
  await connection.sendRequest('textDocument/documentHighlight',
    { textDocument: { uri }, position: { line: Math.floor(original.split('\n').length / 2), character: 8 } });

  const random = mulberry32(4000 + index);
  let mirror = TextDocument.create(uri, 'sysml', 1, original);
  let version = 1;
  let pendingUndo = null;
  const send = async (change) => {
    version += 1;
    mirror = TextDocument.update(TextDocument.create(uri, 'sysml', version, mirror.getText()), [change], version);
    const published = awaitVersion(version);
    connection.sendNotification(rpc.DidChangeTextDocumentNotification.type,
      { textDocument: { uri, version }, contentChanges: [change] });
    await published;
    assert.ok(lists.has(version), `no diagnostics at version ${version} for ${uri}\n${stderr}`);
    if (version % every === 0) {
      assert.deepStrictEqual(lists.get(version), checkList(folder, file, mirror.getText(), uri),
        `the list at version ${version} differs from check for ${uri}`);
    }
  };
  const kinds = ['name', 'name', 'name', 'import', 'specialisation', 'body'];
  for (let k = 0; k < keystrokes; k++) {
    if (pendingUndo) {
      const undo = pendingUndo;
      pendingUndo = null;
      await send(undo);
      continue;
    }
    const kind = kinds[Math.floor(random() * kinds.length)];
    const found = places(mirror.getText(), kind);
    if (found.length === 0) continue;
    const at = found[Math.floor(random() * found.length)];
    const position = mirror.positionAt(at);
    const typed = kind === 'body' ? '    attribute typed' + k + ';\n' : 'q';
    await send({ range: { start: position, end: position }, text: typed });
    // Most letters are taken away again, as typos are.
    if (random() < 0.7) {
      const end = mirror.positionAt(at + typed.length);
      pendingUndo = { range: { start: position, end }, text: '' };
    }
  }
  assert.deepStrictEqual(lists.get(version), checkList(folder, file, mirror.getText(), uri),
    `the last list differs from check for ${uri}`);
  assert.strictEqual(fell, undefined);
  await connection.sendRequest(rpc.ShutdownRequest.type);
  await connection.sendNotification(rpc.ExitNotification.type);
  assert.strictEqual(await exited, 0, stderr);
  connection.dispose();
}

async function main() {
  for (let i = 0; i + 1 < pairs.length; i += 2) await typeInto(pairs[i], pairs[i + 1], i / 2);
  console.log('ok');
}

main().then(() => process.exit(0), (error) => {
  console.error(error && error.stack ? error.stack : String(error));
  process.exit(1);
});
