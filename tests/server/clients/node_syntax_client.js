// The parse-only features as an editor sees them: semantic tokens (whole
// and range), folding ranges, document symbols and formatting of a CRLF
// document with accented and astral names, in UTF-16 columns; then random
// edits, after which every answer equals that of a fresh server opened on
// the final text.
// Usage: node node_syntax_client.js <velmar> <scratch> <edits>
// Prints "ok" and exits 0 when every check holds.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const { pathToFileURL } = require('url');
const rpc = require('vscode-languageserver-protocol/node');
const { TextDocument } = require('vscode-languageserver-textdocument');

const [velmar, scratch, editsArg] = process.argv.slice(2);
const edits = Number(editsArg || 200);
const env = { ...process.env, VELMAR_LOG: 'lsp_server=warn', VELMAR_CONFIG_DIR: path.join(scratch, 'config'),
  VELMAR_DATA_DIR: path.join(scratch, 'data') };

const text0 = "package 'Café' {\r\n    part def Wheel;\r\n  part '𝔸x' : Wheel {\r\n attribute mass;\r\n  }\r\n" +
  "  // a comment\r\n  action def 'Mähen' { in item w : Wheel; }\r\n}\r\n";

async function server(folder) {
  const child = spawn(velmar, ['lsp'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  connection.listen();
  await connection.sendRequest(rpc.InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities: {},
    workspaceFolders: [{ uri: pathToFileURL(folder).href, name: 'w' }] });
  await connection.sendNotification(rpc.InitializedNotification.type, {});
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return { connection, exited, stderr: () => stderr };
}

// Asks until the parse of the newest text is there (-32801 meanwhile).
async function ask(connection, method, params) {
  for (let i = 0; i < 600; ++i) {
    try {
      return await connection.sendRequest(method, params);
    } catch (error) {
      if (error.code !== -32801) throw error;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  throw new Error('no answer to ' + method);
}

async function answers(connection, uri) {
  const doc = { textDocument: { uri } };
  return {
    tokens: await ask(connection, 'textDocument/semanticTokens/full', doc),
    range: await ask(connection, 'textDocument/semanticTokens/range',
      { ...doc, range: { start: { line: 1, character: 0 }, end: { line: 4, character: 0 } } }),
    folding: await ask(connection, 'textDocument/foldingRange', doc),
    symbols: await ask(connection, 'textDocument/documentSymbol', doc),
    format: await ask(connection, 'textDocument/formatting', { ...doc, options: { tabSize: 2, insertSpaces: true } }),
  };
}

function inside(inner, outer) {
  const before = (a, b) => a.line < b.line || (a.line === b.line && a.character <= b.character);
  return before(outer.start, inner.start) && before(inner.end, outer.end);
}

async function stop(s) {
  await s.connection.sendRequest(rpc.ShutdownRequest.type);
  await s.connection.sendNotification(rpc.ExitNotification.type);
  assert.strictEqual(await s.exited, 0);
}

async function main() {
  const folder = path.join(scratch, 'w');
  fs.mkdirSync(folder, { recursive: true });
  const file = path.join(folder, 'a.sysml');
  fs.writeFileSync(file, text0);
  const uri = pathToFileURL(file).href;
  const first = await server(folder);
  await first.connection.sendNotification('textDocument/didOpen',
    { textDocument: { uri, languageId: 'sysml', version: 1, text: text0 } });
  const got = await answers(first.connection, uri);

  // Tokens: five numbers each, in order, never overlapping; the astral name
  // is five UTF-16 units long with its quotes.
  const data = got.tokens.data;
  assert.strictEqual(data.length % 5, 0);
  const doc = TextDocument.create(uri, 'sysml', 1, text0);
  let line = 0;
  let start = 0;
  let end = 0;
  const spelled = [];
  for (let i = 0; i < data.length; i += 5) {
    if (data[i] > 0) { line += data[i]; start = data[i + 1]; end = 0; } else { start += data[i + 1]; }
    assert.ok(start >= end, 'tokens overlap');
    end = start + data[i + 2];
    spelled.push(doc.getText({ start: { line, character: start }, end: { line, character: end } }));
  }
  assert.ok(spelled.includes("'𝔸x'"), 'the astral name is one token: ' + spelled.join(' | '));
  assert.ok(spelled.includes("'Mähen'"), 'the accented name is one token');
  assert.ok(got.range.data.length > 0 && got.range.data.length < data.length);

  // Folding: sorted, each start below its end, the comment and the bodies.
  assert.ok(got.folding.length >= 2);
  for (let i = 0; i < got.folding.length; ++i) {
    assert.ok(got.folding[i].startLine < got.folding[i].endLine);
    if (i > 0) assert.ok(got.folding[i - 1].startLine <= got.folding[i].startLine);
  }

  // Symbols: non-empty names, selections inside ranges, children inside parents.
  const walk = (symbols, parent) => {
    for (const s of symbols) {
      assert.ok(s.name.length > 0);
      assert.ok(inside(s.selectionRange, s.range), 'selection outside range: ' + s.name);
      if (parent) assert.ok(inside(s.range, parent.range), 'child outside parent: ' + s.name);
      walk(s.children || [], s);
    }
  };
  walk(got.symbols, null);
  const names = JSON.stringify(got.symbols);
  assert.ok(names.includes('𝔸x') && names.includes('Mähen'), names);
  const astral = got.symbols[0].children.find((s) => s.name.includes('𝔸x'));
  assert.strictEqual(astral.selectionRange.start.character, 7);

  // Formatting: one edit over the whole text that keeps CRLF; formatting its
  // result again changes nothing.
  assert.strictEqual(got.format.length, 1);
  const formatted = got.format[0].newText;
  assert.ok(formatted.includes('\r\n') && !/[^\r]\n/.test(formatted), 'line endings changed');
  assert.ok(formatted.includes('\r\n  part def Wheel;\r\n'));
  await first.connection.sendNotification('textDocument/didChange',
    { textDocument: { uri, version: 2 }, contentChanges: [{ text: formatted }] });
  const again = await ask(first.connection, 'textDocument/formatting',
    { textDocument: { uri }, options: { tabSize: 2, insertSpaces: true } });
  assert.deepStrictEqual(again, []);

  // Random edits mirrored by the client's own text document.
  let mirror = TextDocument.create(uri, 'sysml', 2, formatted);
  let seed = 7;
  const random = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const pieces = ['part p;', ' ', '\r\n', '}', '{', "'ü𝔹'", 'attribute a : Wheel;', '//x', '/*', '*/', 'Wheel'];
  for (let k = 0; k < edits; ++k) {
    const text = mirror.getText();
    // An editor never splits a surrogate pair.
    const whole = (at) => (at > 0 && at < text.length && /[\uD800-\uDBFF]/.test(text[at - 1]) ? at - 1 : at);
    const a = whole(random(text.length + 1));
    const b = whole(Math.min(text.length, a + random(4)));
    const range = { start: mirror.positionAt(a), end: mirror.positionAt(b) };
    const change = { range, text: pieces[random(pieces.length)] };
    mirror = TextDocument.update(mirror, [change], mirror.version + 1);
    await first.connection.sendNotification('textDocument/didChange',
      { textDocument: { uri, version: mirror.version }, contentChanges: [change] });
  }
  const edited = await answers(first.connection, uri);
  await stop(first);

  const finalText = mirror.getText();
  const folder2 = path.join(scratch, 'fresh');
  fs.mkdirSync(folder2, { recursive: true });
  const file2 = path.join(folder2, 'a.sysml');
  fs.writeFileSync(file2, finalText);
  const uri2 = pathToFileURL(file2).href;
  const fresh = await server(folder2);
  await fresh.connection.sendNotification('textDocument/didOpen',
    { textDocument: { uri: uri2, languageId: 'sysml', version: 1, text: finalText } });
  const expected = await answers(fresh.connection, uri2);
  await stop(fresh);
  assert.deepStrictEqual(edited, expected, 'answers after the edits differ from a fresh server');
  console.log('ok');
}

main().catch((error) => { console.error(error && error.stack ? error.stack : error); process.exit(1); });
