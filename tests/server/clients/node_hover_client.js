// Hover and completion as an editor drives them, on a small workspace
// without the standard library:
// - hover texts: a resolved and an unresolved type reference, an
//   ambiguous one with its candidates, a unit literal, the keyword `part`;
// - completion: applied to the client's mirror of the text, every item's
//   edit replaces exactly the word typed before the cursor (none after
//   white space), sort texts ascend, resolve adds the item's detail and
//   documentation; a client without snippet support gets no snippet.
// Usage: node node_hover_client.js <velmar> <scratch>
// Prints "ok" and exits 0 when every check holds.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const { pathToFileURL } = require('url');
const rpc = require('vscode-languageserver-protocol/node');
const { TextDocument } = require('vscode-languageserver-textdocument');

const [velmar, given] = process.argv.slice(2);
const scratch = fs.realpathSync(given);
const env = { ...process.env, VELMAR_LOG: 'lsp_server=warn', VELMAR_CONFIG_DIR: path.join(scratch, 'config'),
  VELMAR_DATA_DIR: path.join(scratch, 'data') };
const uriOf = (file) => pathToFileURL(file).href;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function serve(root, capabilities) {
  const child = spawn(velmar, ['--no-stdlib', 'lsp'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  connection.onNotification('textDocument/publishDiagnostics', () => {});
  connection.onRequest('client/registerCapability', () => null);
  connection.listen();
  await connection.sendRequest(rpc.InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities,
    workspaceFolders: [{ uri: uriOf(root), name: 'w' }] });
  await connection.sendNotification(rpc.InitializedNotification.type, {});
  return { connection, exited, stderr: () => stderr };
}

async function stop(server) {
  await server.connection.sendRequest(rpc.ShutdownRequest.type);
  await server.connection.sendNotification(rpc.ExitNotification.type);
  assert.strictEqual(await server.exited, 0, server.stderr());
}

// Asks until the publication is current (-32801 meanwhile) and, for
// hover, until the analysis has answered for the word.
async function ask(connection, method, params, settled = () => true) {
  for (let i = 0; i < 2400; ++i) {
    try {
      const answer = await connection.sendRequest(method, params);
      if (settled(answer)) return answer;
    } catch (error) {
      if (error.code !== -32801) throw error;
    }
    await sleep(50);
  }
  throw new Error('no answer to ' + method);
}

const at = (uri, line, character) => ({ textDocument: { uri }, position: { line, character } });
const notLoading = (answer) => answer === null || !answer.contents.value.startsWith('**Loading');

async function main() {
  const root = path.join(scratch, 'w');
  fs.mkdirSync(root, { recursive: true });
  const a = 'package P {\n  part def Car;\n  part c : Car;\n  part d : Missing;\n  attribute m = 1 [kg];\n}\n';
  const b = 'package A { part def T; }\npackage B { part def T; }\n' +
    'package C { private import A::*; private import B::*; part x : T; }\n';
  fs.writeFileSync(path.join(root, 'a.sysml'), a);
  fs.writeFileSync(path.join(root, 'b.sysml'), b);
  const ua = uriOf(path.join(root, 'a.sysml'));
  const ub = uriOf(path.join(root, 'b.sysml'));

  const server = await serve(root, { textDocument: { completion: { completionItem: { snippetSupport: true } } } });
  const { connection } = server;
  await connection.sendNotification('textDocument/didOpen',
    { textDocument: { uri: ua, languageId: 'sysml', version: 1, text: a } });
  const hover = async (uri, line, character) => {
    const answer = await ask(connection, 'textDocument/hover', at(uri, line, character), notLoading);
    return answer === null ? null : answer.contents.value;
  };
  const resolved = await hover(ua, 2, 12);
  assert.strictEqual(resolved, `**Type of** [\`P::c\`](${ua}#L3)\n\n\`part def\` **[Car](${ua}#L2)**\n\n\`P::Car\``);
  assert.strictEqual(await hover(ua, 3, 12), '**Unresolved type reference** `Missing`\n\nVelmar could not resolve ' +
    'this name in the current scope and admitted imports.');
  assert.strictEqual(await hover(ub, 2, 64),
    `**Ambiguous type reference** \`T\`\n\nCandidates:\n- [\`A::T\`](${ub}#L1)\n- [\`B::T\`](${ub}#L2)`);
  // A unit literal, in a workspace without a measurement catalog.
  assert.strictEqual(await hover(ua, 4, 19), '**Unit literal** `[kg]`\nNo measurement catalog is admitted to this ' +
    'workspace, so unit symbols cannot be resolved.');
  const part = await hover(ua, 2, 3);
  assert.ok(part.startsWith('**part**\n\nPart definition or usage.'), part);
  assert.strictEqual(await hover(ua, 2, 0), null);

  // Completion, applied to the mirror.
  let version = 1;
  const mirror = TextDocument.create(ua, 'sysml', version, a);
  const edit = async (range, text) => {
    TextDocument.update(mirror, [{ range, text }], ++version);
    await connection.sendNotification('textDocument/didChange',
      { textDocument: { uri: ua, version }, contentChanges: [{ range, text }] });
  };
  const complete = async (line, character) =>
    ask(connection, 'textDocument/completion', at(ua, line, character), (answer) => answer !== null);
  // Each item replaces the word before the cursor, and only it.
  const checkItems = (list, position, typed) => {
    assert.ok(list.items.length > 0 && list.items.length <= 1000);
    const before = mirror.getText({ start: { line: position.line, character: 0 }, end: position });
    let last = '';
    for (const item of list.items) {
      assert.ok(item.sortText > last, item.sortText);
      last = item.sortText;
      const { range, newText } = item.textEdit;
      assert.deepStrictEqual(range.end, position);
      assert.strictEqual(range.start.line, position.line);
      assert.strictEqual(mirror.getText(range), typed, JSON.stringify(item));
      const applied = TextDocument.applyEdits(mirror, [item.textEdit]);
      const offset = mirror.offsetAt(position);
      assert.strictEqual(applied, mirror.getText().slice(0, offset - typed.length) + newText +
        mirror.getText().slice(offset));
      assert.ok(before.endsWith(typed));
    }
  };
  // A part's type, typed in part.
  await edit({ start: { line: 3, character: 11 }, end: { line: 3, character: 18 } }, 'Ca');
  const typed = await complete(3, 13);
  checkItems(typed, { line: 3, character: 13 }, 'Ca');
  assert.strictEqual(typed.items[0].label, 'Car');
  const item = await connection.sendRequest('completionItem/resolve', { ...typed.items[0], detail: undefined });
  assert.strictEqual(item.detail, 'part def');
  assert.deepStrictEqual(item.documentation, { kind: 'markdown', value: '**Car**\n\nQualified name: `P::Car`' });
  // After white space: nothing typed, the space stays.
  await edit({ start: { line: 4, character: 0 }, end: { line: 4, character: 0 } }, '  part e ');
  const spaced = await complete(4, 9);
  checkItems(spaced, { line: 4, character: 9 }, '');
  assert.ok(spaced.items.some((i) => i.label === 'part def' && i.insertTextFormat === 2));
  await stop(server);

  // Without snippet support: keywords only at a line start.
  const plain = await serve(root, {});
  await plain.connection.sendNotification('textDocument/didOpen',
    { textDocument: { uri: ua, languageId: 'sysml', version: 1, text: a + '\n' } });
  // Null until the opened text is published.
  const list = await ask(plain.connection, 'textDocument/completion', at(ua, 5, 0), (answer) => answer !== null);
  assert.ok(list.items.length === 29 && list.items.every((i) => i.kind === 14 && i.insertTextFormat === undefined),
    JSON.stringify(list.items.slice(0, 3)));
  await stop(plain);
}

// A line being typed is the normal state: as table rows over one small
// fixture, the half-typed `part car : Eng` (no ";" after the cursor, the
// closing brace there or not yet) gets the auto-import item the finished
// line gets, and its resolve adds the import; a half-typed line elsewhere
// in a file leaves the import fix of an unresolved name, and the file's
// fix-all, as they are.
async function halfTyped() {
  const root = path.join(scratch, 'half');
  fs.mkdirSync(root, { recursive: true });
  fs.writeFileSync(path.join(root, 'defs.sysml'), 'package Defs {\n  part def Engine;\n  part def Wheel;\n}\n');
  const file = path.join(root, 'car.sysml');
  const head = 'package Car {\n  part e : Engine;\n';
  fs.writeFileSync(file, head + '}\n');
  const uri = uriOf(file);
  const server = await serve(root, { textDocument: { completion: { completionItem: {
    resolveSupport: { properties: ['additionalTextEdits'] } } } } });
  const { connection } = server;
  let version = 1;
  await connection.sendNotification('textDocument/didOpen',
    { textDocument: { uri, languageId: 'sysml', version, text: head + '}\n' } });
  const importEdit = { range: { start: { line: 1, character: 0 }, end: { line: 1, character: 0 } },
    newText: '  private import Defs::Engine;\n' };
  const rows = [
    ['the finished line', head + '  part car : Eng;\n}\n'],
    ['no ";" after the cursor', head + '  part car : Eng\n}\n'],
    ['no ";" and no closing brace yet', head + '  part car : Eng'],
  ];
  for (const [name, text] of rows) {
    await connection.sendNotification('textDocument/didChange',
      { textDocument: { uri, version: ++version }, contentChanges: [{ text }] });
    const list = await ask(connection, 'textDocument/completion', at(uri, 2, 16),
      (answer) => answer !== null && answer.items.length > 0);
    const engine = list.items.find((i) => i.label === 'Engine');
    assert.ok(engine && engine.labelDetails.detail === ' (auto import)' &&
      engine.labelDetails.description === 'Defs::Engine', `${name}: ${JSON.stringify(list.items)}`);
    assert.deepStrictEqual(engine.textEdit.range, { start: { line: 2, character: 13 }, end: { line: 2, character: 16 } },
      name);
    const resolved = await connection.sendRequest('completionItem/resolve', engine);
    assert.deepStrictEqual(resolved.additionalTextEdits, [importEdit], name);
  }
  // The quick fix of `Engine` (line 1), in a file whose other line is half typed.
  const diagnostic = { range: { start: { line: 1, character: 11 }, end: { line: 1, character: 17 } },
    code: 'unresolved_type_reference', message: 'This type reference does not resolve.', severity: 1 };
  for (const [name, text] of [['a clean file', head + '}\n'], ['a half-typed line', head + '  part z : }\n}\n']]) {
    await connection.sendNotification('textDocument/didChange',
      { textDocument: { uri, version: ++version }, contentChanges: [{ text }] });
    const actions = await ask(connection, 'textDocument/codeAction',
      { textDocument: { uri }, range: diagnostic.range, context: { diagnostics: [diagnostic], only: ['quickfix'] } },
      (answer) => Array.isArray(answer) && answer.length > 0);
    assert.deepStrictEqual(actions.map((a) => [a.title, a.isPreferred, a.edit.changes[uri]]),
      [['Import `Defs::Engine`', true, [importEdit]]], name);
    // The fix-all of the file offers the same import, beside the half-typed
    // line as in the clean file.
    const fixAll = await ask(connection, 'textDocument/codeAction',
      { textDocument: { uri }, range: diagnostic.range, context: { diagnostics: [], only: ['source.fixAll'] } },
      (answer) => Array.isArray(answer) && answer.length > 0);
    assert.deepStrictEqual(fixAll.map((a) => [a.title, a.kind, a.edit.changes[uri]]),
      [['Add all unambiguous missing imports (1 reference; 0 remaining)', 'source.fixAll.velmar.imports',
        [importEdit]]], name);
  }
  await stop(server);
}

main().then(halfTyped).then(() => { console.log('ok'); process.exit(0); },
  (error) => { console.log(error.stack || String(error)); process.exit(1); });
