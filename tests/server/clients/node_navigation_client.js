// Navigation as an editor drives it: definition, references, document
// highlights, prepare-rename and rename.
// - a small workspace of three documents (one with a syntax error), with
//   accented and astral names: the answers in UTF-16 columns, both forms
//   of the rename edit, the refusals, unknown documents and positions past
//   a line end or the last line;
// - release folders with the standard library: every reference of each
//   declared name leads back to it (definition at the reference's first
//   character gives the name's range) and highlights are the references in
//   the name's own document.
// Usage: node node_navigation_client.js <velmar> <scratch> <folder>...
// Prints "ok" and exits 0 when every check holds.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const { pathToFileURL } = require('url');
const rpc = require('vscode-languageserver-protocol/node');
const { TextDocument } = require('vscode-languageserver-textdocument');

const [velmar, scratch, ...given] = process.argv.slice(2);
// The server names documents by their canonical paths: walk the folders
// under those (a release reached through a symbolic link, or a path with
// "..", would name every location otherwise).
const folders = given.map((folder) => fs.realpathSync(folder));
const env = { ...process.env, VELMAR_LOG: 'lsp_server=warn', VELMAR_CONFIG_DIR: path.join(scratch, 'config'),
  VELMAR_DATA_DIR: path.join(scratch, 'data') };
const uriOf = (file) => pathToFileURL(file).href;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function serve(root, args, capabilities = {}, workers = undefined) {
  const childEnv = workers === undefined ? env : { ...env, VELMAR_RUNTIME_WORKERS: String(workers) };
  const child = spawn(velmar, [...args, 'lsp'], { env: childEnv, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  connection.onNotification('textDocument/publishDiagnostics', () => {});
  connection.onRequest('client/registerCapability', () => null);
  // The largest file count a ready analysis has announced, and who waits for
  // a count.
  const ready = { files: -1, waiters: [] };
  connection.onNotification('velmar/semanticIndexReady', (p) => {
    ready.files = Math.max(ready.files, p.workspaceFileCount);
    for (const w of [...ready.waiters]) w();
  });
  connection.listen();
  await connection.sendRequest(rpc.InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities,
    workspaceFolders: [{ uri: uriOf(root), name: 'w' }] });
  await connection.sendNotification(rpc.InitializedNotification.type, {});
  // Resolves once an analysis of at least `files` workspace files is ready.
  const analysed = (files) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no analysis of ${files} files announced\n${stderr}`)), 600000);
    const probe = () => {
      if (ready.files < files) return;
      clearTimeout(timer);
      ready.waiters.splice(ready.waiters.indexOf(probe), 1);
      resolve();
    };
    ready.waiters.push(probe);
    probe();
  });
  return { connection, exited, stderr: () => stderr, analysed };
}

async function stop(server) {
  await server.connection.sendRequest(rpc.ShutdownRequest.type);
  await server.connection.sendNotification(rpc.ExitNotification.type);
  assert.strictEqual(await server.exited, 0, server.stderr());
}

// Asks until the publication is current (-32801 meanwhile).
async function ask(connection, method, params) {
  for (let i = 0; i < 2400; ++i) {
    try {
      return await connection.sendRequest(method, params);
    } catch (error) {
      if (error.code !== -32801) throw error;
      await sleep(50);
    }
  }
  throw new Error('no answer to ' + method);
}

const at = (uri, line, character) => ({ textDocument: { uri }, position: { line, character } });
const sameRange = (a, b) => a.start.line === b.start.line && a.start.character === b.start.character &&
  a.end.line === b.end.line && a.end.character === b.end.character;
const holds = (r, p) => (r.start.line < p.line || (r.start.line === p.line && r.start.character <= p.character)) &&
  (p.line < r.end.line || (p.line === r.end.line && p.character <= r.end.character));
const asList = (answer) => (answer === null ? [] : Array.isArray(answer) ? answer : [answer]);

// The UTF-16 position of the `nth` occurrence of `word` in `text`.
function positionOf(text, word, nth = 0) {
  let from = -1;
  for (let k = 0; k <= nth; ++k) from = text.indexOf(word, from + 1);
  assert.ok(from >= 0, word);
  return TextDocument.create('x', 'sysml', 1, text).positionAt(from);
}

async function small() {
  const root = path.join(scratch, 'small');
  fs.mkdirSync(root, { recursive: true });
  const a = "package A {\n  part def Wheel;\n  part def Tyre;\n  part def 'Gr\u00fc\u00df \u{1D538}';\n" +
    "  part def Big :> Tyre;\n  part def X;\n}\n";
  const b = "package B {\n  private import A::*;\n  part def Car {\n    part w : Wheel;\n    part s : Wheel;\n" +
    "    part g : A::'Gr\u00fc\u00df \u{1D538}';\n  }\n}\n";
  const c = 'package C {\n  part def ;\n';
  const d = 'package D {\n  part def X;\n}\n';
  const e = 'package E {\n  private import A::*;\n  private import D::*;\n  part q : X;\n}\n';
  const files = { a, b, c, d, e };
  const uris = {};
  for (const [name, text] of Object.entries(files)) {
    fs.writeFileSync(path.join(root, name + '.sysml'), text);
    uris[name] = uriOf(path.join(root, name + '.sysml'));
  }
  for (const versioned of [false, true]) {
    // The second round runs on one runtime worker: the answers are the same.
    const server = await serve(root, ['--no-stdlib'],
      versioned ? { workspace: { workspaceEdit: { documentChanges: true } } } : {}, versioned ? 1 : undefined);
    const { connection } = server;
    await connection.sendNotification('textDocument/didOpen',
      { textDocument: { uri: uris.b, languageId: 'sysml', version: 7, text: b } });
    const wheelRef = positionOf(b, 'Wheel');
    const wheelDecl = positionOf(a, 'Wheel');
    const wheelName = { start: wheelDecl, end: { line: wheelDecl.line, character: wheelDecl.character + 5 } };

    // Definition: the declaration's name, from the reference's first character and its end.
    for (const dc of [0, 5]) {
      const found = await ask(connection, 'textDocument/definition', at(uris.b, wheelRef.line, wheelRef.character + dc));
      assert.ok(found && found.uri === uris.a && sameRange(found.range, wheelName), JSON.stringify(found));
    }
    // The astral name: a qualified reference's last segment, in UTF-16 columns.
    const astralRef = positionOf(b, "'Gr");
    const astral = await ask(connection, 'textDocument/definition', at(uris.b, astralRef.line, astralRef.character + 2));
    const astralDecl = positionOf(a, "'Gr");
    // The name inside its quotes: seven UTF-16 units.
    assert.ok(astral && sameRange(astral.range, { start: { line: astralDecl.line, character: astralDecl.character + 1 },
      end: { line: astralDecl.line, character: astralDecl.character + 8 } }), JSON.stringify(astral));

    // References: two in b, the declaration only when asked for.
    const refs = await ask(connection, 'textDocument/references',
      { ...at(uris.b, wheelRef.line, wheelRef.character), context: { includeDeclaration: false } });
    assert.deepStrictEqual(refs.map((l) => [l.uri, l.range.start.line]), [[uris.b, 3], [uris.b, 4]]);
    const withDecl = await ask(connection, 'textDocument/references',
      { ...at(uris.a, wheelDecl.line, wheelDecl.character + 1), context: { includeDeclaration: true } });
    assert.deepStrictEqual(withDecl.map((l) => l.uri), [uris.a, uris.b, uris.b]);
    assert.ok(sameRange(withDecl[0].range, wheelName));
    const astralRefs = await ask(connection, 'textDocument/references',
      { ...at(uris.a, astralDecl.line, astralDecl.character + 1), context: { includeDeclaration: false } });
    assert.strictEqual(astralRefs.length, 1);
    assert.strictEqual(astralRefs[0].range.start.character, astralRef.character + 1);
    assert.strictEqual(astralRefs[0].range.end.character, astralRef.character + 8);

    // Highlights: the document's own.
    const lights = await ask(connection, 'textDocument/documentHighlight', at(uris.b, wheelRef.line, wheelRef.character));
    assert.deepStrictEqual(lights.map((h) => h.range.start.line), [3, 4]);

    // A name two imports make ambiguous: definition lists both, references none.
    const both = await ask(connection, 'textDocument/definition', at(uris.e, 3, 11));
    assert.deepStrictEqual(asList(both).map((l) => l.uri), [uris.a, uris.d]);
    assert.deepStrictEqual(await ask(connection, 'textDocument/references',
      { ...at(uris.e, 3, 11), context: { includeDeclaration: true } }), []);

    // Nothing there: white space, a keyword, past the line end, past the last line, unknown documents.
    assert.strictEqual(await ask(connection, 'textDocument/definition', at(uris.b, 3, 1)), null);
    assert.strictEqual(await ask(connection, 'textDocument/definition', at(uris.b, 3, 5)), null);
    assert.strictEqual(await ask(connection, 'textDocument/definition', at(uris.b, 3, 400)), null);
    assert.strictEqual(await ask(connection, 'textDocument/definition', at(uris.b, 400, 0)), null);
    assert.deepStrictEqual(await ask(connection, 'textDocument/references',
      { ...at(uris.b, 400, 0), context: { includeDeclaration: true } }), []);
    assert.deepStrictEqual(await ask(connection, 'textDocument/documentHighlight', at(uris.b, 3, 400)), []);
    assert.strictEqual(await ask(connection, 'textDocument/definition', at(uriOf(path.join(root, 'none.sysml')), 0, 0)), null);
    assert.strictEqual(await ask(connection, 'textDocument/prepareRename', at(uris.b, 3, 1)), null);

    // Rename: the name's range; edits in both documents while c has a syntax error.
    const range = await ask(connection, 'textDocument/prepareRename', at(uris.b, wheelRef.line, wheelRef.character + 2));
    assert.ok(range && range.start.character === wheelRef.character && range.end.character === wheelRef.character + 5,
      JSON.stringify(range));
    const edit = await ask(connection, 'textDocument/rename',
      { ...at(uris.b, wheelRef.line, wheelRef.character), newName: 'Rim' });
    if (!versioned) {
      assert.deepStrictEqual(Object.keys(edit.changes).sort(), [uris.a, uris.b].sort());
      assert.strictEqual(edit.changes[uris.b].length, 2);
      assert.ok(edit.changes[uris.a].every((e) => e.newText === 'Rim'));
    } else {
      assert.deepStrictEqual(edit.documentChanges.map((d) => [d.textDocument.uri, d.textDocument.version]),
        [[uris.a, null], [uris.b, 7]]);
    }
    // A sibling's name, or one that is not a name: refused, saying why.
    for (const [newName, reason] of [['Tyre', 'already the name of `A::Tyre`, another member of `A`'],
      ['a b', 'is not a valid name'], ['', 'empty']]) {
      await assert.rejects(connection.sendRequest('textDocument/rename',
        { ...at(uris.b, wheelRef.line, wheelRef.character), newName }),
      (e) => e.code === -32602 && e.message.includes(reason), newName);
    }

    // Type hierarchy: items that round-trip, and the refusals of a bad or old item.
    const tyre = positionOf(a, 'Tyre');
    const prepared = await ask(connection, 'textDocument/prepareTypeHierarchy', at(uris.a, tyre.line, tyre.character));
    assert.strictEqual(prepared.length, 1);
    const item = prepared[0];
    assert.deepStrictEqual([item.name, item.kind, item.detail, item.uri], ['Tyre', 5, 'PartDefinition', uris.a]);
    assert.ok(typeof item.data.symbol === 'string' && /^blake3:[0-9a-f]{64}$/.test(item.data.publication));
    assert.ok(holds(item.range, item.selectionRange.start) && holds(item.range, item.selectionRange.end));
    const subs = await ask(connection, 'typeHierarchy/subtypes', { item });
    assert.deepStrictEqual(subs.map((x) => x.name), ['Big']);
    const supers = await ask(connection, 'typeHierarchy/supertypes', { item: subs[0] });
    assert.deepStrictEqual(supers.map((x) => x.name), ['Tyre']);
    assert.deepStrictEqual(await ask(connection, 'typeHierarchy/supertypes', { item }), []);
    assert.strictEqual(await ask(connection, 'textDocument/prepareTypeHierarchy', at(uris.a, 1, 1)), null);
    const refused = async (data, code, message) => {
      const broken = { ...item, data };
      if (data === undefined) delete broken.data;
      await assert.rejects(connection.sendRequest('typeHierarchy/subtypes', { item: broken }),
        (e) => e.code === code && e.message === message);
    };
    await refused(undefined, -32602, 'Missing hierarchy identity');
    await refused(5, -32602, 'Invalid hierarchy identity');
    await refused({ symbol: 'no such element', publication: item.data.publication }, -32602, 'Unknown hierarchy identity');

    // No lenses; the import links to the document that declares what it names.
    assert.deepStrictEqual(await ask(connection, 'textDocument/codeLens', { textDocument: { uri: uris.b } }), []);
    const links = await ask(connection, 'textDocument/documentLink', { textDocument: { uri: uris.b } });
    assert.deepStrictEqual(links.map((l) => [l.target, l.tooltip, l.range.start.line]),
      [[uris.a, 'Open imported symbol', 1]]);

    // After an edit the old item is from another publication.
    await connection.sendNotification('textDocument/didChange',
      { textDocument: { uri: uris.b, version: 8 }, contentChanges: [{ text: b + '\n' }] });
    await ask(connection, 'textDocument/definition', at(uris.b, wheelRef.line, wheelRef.character));
    await refused(item.data, -32801, 'Content modified');
    await stop(server);
  }
}

// A configured library is read-only: prepareRename in it answers null, and
// a rename whose edits reach it is refused whole. The library's folder
// sorts after the workspace's, so the rename's first location is the
// workspace's reference.
async function readOnlyLibrary() {
  const root = path.join(scratch, 'ro', 'a');
  const lib = path.join(scratch, 'ro', 'zlib');
  fs.mkdirSync(root, { recursive: true });
  fs.mkdirSync(lib, { recursive: true });
  const w = 'package W {\n  private import L::*;\n  part x : Lp;\n}\n';
  fs.writeFileSync(path.join(root, 'w.sysml'), w);
  fs.writeFileSync(path.join(lib, 'L.sysml'), 'package L {\n  part def Lp;\n}\n');
  const child = spawn(velmar, ['--no-stdlib', 'lsp'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  connection.onNotification('textDocument/publishDiagnostics', () => {});
  connection.onRequest('client/registerCapability', () => null);
  connection.listen();
  await connection.sendRequest(rpc.InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities: {},
    initializationOptions: { libraryPaths: [lib] }, workspaceFolders: [{ uri: uriOf(root), name: 'w' }] });
  await connection.sendNotification(rpc.InitializedNotification.type, {});
  const uri = uriOf(path.join(root, 'w.sysml'));
  const libUri = uriOf(path.join(lib, 'L.sysml'));
  // The library's file, which the session builds from without holding it.
  const target = await ask(connection, 'textDocument/definition', at(uri, 2, 11));
  assert.ok(target && target.uri === libUri && target.range.start.line === 1, JSON.stringify(target));
  const inLibrary = await connection.sendRequest('textDocument/prepareRename', at(libUri, 1, 11)).catch((e) => e);
  assert.ok(inLibrary.code === -32803 && inLibrary.message.includes('read-only library'), JSON.stringify(inLibrary));
  await assert.rejects(connection.sendRequest('textDocument/rename', { ...at(uri, 2, 11), newName: 'Lq' }),
    (e) => e.code === -32602 &&
      e.message === 'Rename requires changes to a configured read-only library; no edits were returned');
  await stop({ connection, exited, stderr: () => '' });
}

// Every segment of a qualified name names its own element: references,
// definition, hover and rename treat the segment under the cursor as a
// reference to that element (a segment naming another element of the same
// name stays); rename refuses a name that would break the model, saying
// why, and prepareRename answers the reason where it cannot rename. A
// syntax error elsewhere in a file refuses nothing.
async function qualified() {
  const root = path.join(scratch, 'q', 'w');
  const lib = path.join(scratch, 'q', 'zlib');
  fs.mkdirSync(root, { recursive: true });
  fs.mkdirSync(lib, { recursive: true });
  const texts = {
    craft: 'package P {\n  part def Craft {\n    action go;\n  }\n  part c : Craft {\n    perform Craft::go;\n' +
      '    attribute x = Craft::go;\n  }\n  part def Other { part def Craft; }\n  part o : Other::Craft;\n}\n',
    defs: 'package Defs {\n  part def Engine;\n}\npackage Uses {\n  private import Defs::*;\n' +
      '  private import Defs::Engine;\n  part f : Defs::Engine;\n  part l : LibPkg::Lp;\n}\n',
    broken: 'package Br {\n  private import P::*;\n  part y : Craft;\n  part z : }\n  part def Gear;\n  part g : Gear\n}\n',
  };
  const uris = {};
  for (const [name, text] of Object.entries(texts)) {
    fs.writeFileSync(path.join(root, name + '.sysml'), text);
    uris[name] = uriOf(path.join(root, name + '.sysml'));
  }
  fs.writeFileSync(path.join(lib, 'L.sysml'), 'package LibPkg {\n  part def Lp;\n}\n');
  const child = spawn(velmar, ['--no-stdlib', 'lsp'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  connection.onNotification('textDocument/publishDiagnostics', () => {});
  connection.onRequest('client/registerCapability', () => null);
  connection.listen();
  await connection.sendRequest(rpc.InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities: {},
    initializationOptions: { libraryPaths: [lib] }, workspaceFolders: [{ uri: uriOf(root), name: 'w' }] });
  await connection.sendNotification(rpc.InitializedNotification.type, {});
  for (const name of Object.keys(texts)) {
    await connection.sendNotification('textDocument/didOpen',
      { textDocument: { uri: uris[name], languageId: 'sysml', version: 1, text: texts[name] } });
  }
  const craft = texts.craft;
  const declared = positionOf(craft, 'Craft');
  const segment = positionOf(craft, 'Craft', 2);  // in `perform Craft::go`
  const lines = (list) => list.map((l) => [l.uri === uris.craft ? 'craft' : l.uri, l.range.start.line,
    l.range.start.character]);

  // References on Craft: its declaration, the typing and both `Craft::go`;
  // not `Other::Craft`, which names another Craft.
  await ask(connection, 'textDocument/definition', at(uris.craft, 0, 0));
  let refs = [];
  for (let i = 0; i < 2400; ++i) {
    refs = await ask(connection, 'textDocument/references',
      { ...at(uris.craft, declared.line, declared.character), context: { includeDeclaration: true } });
    if (refs.length > 0) break;
    await sleep(50);
  }
  assert.deepStrictEqual(lines(refs.filter((l) => l.uri === uris.craft)),
    [['craft', 1, 11], ['craft', 4, 11], ['craft', 5, 12], ['craft', 6, 18]]);
  // Definition and hover on the segment: Craft itself; on `go`: go.
  const toCraft = await ask(connection, 'textDocument/definition', at(uris.craft, segment.line, segment.character + 2));
  assert.deepStrictEqual(lines([toCraft]), [['craft', 1, 11]]);
  const toGo = await ask(connection, 'textDocument/definition', at(uris.craft, segment.line, segment.character + 8));
  assert.deepStrictEqual(lines([toGo]), [['craft', 2, 11]]);
  const hover = await ask(connection, 'textDocument/hover', at(uris.craft, segment.line, segment.character + 1));
  assert.ok(hover.contents.value.includes('**[Craft]') && !hover.contents.value.includes('Subsets'),
    JSON.stringify(hover));
  // The hover marks the segment it explains, not the whole written name.
  const span = (line, from, to) => ({ start: { line, character: from }, end: { line, character: to } });
  assert.deepStrictEqual(hover.range, span(segment.line, segment.character, segment.character + 5));
  const onGo = await ask(connection, 'textDocument/hover', at(uris.craft, segment.line, segment.character + 8));
  assert.deepStrictEqual(onGo.range, span(segment.line, segment.character + 7, segment.character + 9));
  assert.ok(onGo.contents.value.includes('**[go]'), JSON.stringify(onGo));
  const onDefs = await ask(connection, 'textDocument/hover', at(uris.defs, 6, 12));
  assert.deepStrictEqual(onDefs.range, span(6, 11, 15), JSON.stringify(onDefs));
  // The other Craft's segment leads to it.
  const otherCraft = positionOf(craft, 'Other::Craft');
  const toOther = await ask(connection, 'textDocument/definition',
    at(uris.craft, otherCraft.line, otherCraft.character + 8));
  assert.deepStrictEqual(lines([toOther]), [['craft', 8, 28]]);
  // The highlights of the segment are Craft's.
  const lights = await ask(connection, 'textDocument/documentHighlight', at(uris.craft, segment.line, segment.character));
  assert.deepStrictEqual(lights.map((h) => h.range.start.line), [1, 4, 5, 6]);

  // Rename edits exactly the segments that name Craft, in every document
  // (a parse error in broken.sysml refuses nothing there).
  const apply = (text, edits) => {
    const doc = TextDocument.create('x', 'sysml', 1, text);
    return TextDocument.applyEdits(doc, edits);
  };
  const edit = await ask(connection, 'textDocument/rename', { ...at(uris.craft, segment.line, segment.character),
    newName: 'Ship' });
  assert.strictEqual(apply(craft, edit.changes[uris.craft]), craft.replace(/part def Craft/, 'part def Ship')
    .replace(': Craft', ': Ship').replace(/Craft::go/g, 'Ship::go'));
  assert.strictEqual(apply(texts.broken, edit.changes[uris.broken]), texts.broken.replace(': Craft', ': Ship'));
  const prepared = await ask(connection, 'textDocument/prepareRename', at(uris.broken, 2, 11));
  assert.deepStrictEqual([prepared.start.line, prepared.start.character, prepared.end.character], [2, 11, 16]);
  // A package: its declaration, the import targets and the qualified typing.
  const pkg = await ask(connection, 'textDocument/rename', { ...at(uris.defs, 0, 9), newName: 'Parts' });
  assert.strictEqual(apply(texts.defs, pkg.changes[uris.defs]), texts.defs.replace(/Defs/g, 'Parts'));
  // A quoted name is accepted and written in quotes.
  const quoted = await ask(connection, 'textDocument/rename', { ...at(uris.craft, 1, 12), newName: "'Bad Name'" });
  assert.ok(quoted.changes[uris.craft].every((e) => e.newText === "'Bad Name'"), JSON.stringify(quoted));

  // Names that would break the model: refused, the message names the reason.
  const refusals = [
    [uris.craft, 1, 12, 'part', 'reserved keyword of SysML'],
    [uris.craft, 1, 12, '1abc', 'is not a valid name'],
    [uris.craft, 1, 12, 'Bad Name', 'is not a valid name'],
    [uris.craft, 1, 12, "'unclosed", 'not a valid quoted name'],
    [uris.craft, 1, 12, 'Other', 'already the name of `P::Other`'],
    [uris.defs, 0, 9, 'Uses', 'already the name of `Uses`, another root element'],
    [uris.defs, 0, 9, 'LibPkg', 'already the name of `LibPkg`, a root package of a library'],
  ];
  for (const [uri, line, character, newName, reason] of refusals) {
    await assert.rejects(connection.sendRequest('textDocument/rename', { ...at(uri, line, character), newName }),
      (e) => e.code === -32602 && e.message.includes(reason), `${newName}: ${reason}`);
  }
  // Where rename cannot be made, prepareRename answers why.
  const unfit = [
    [uris.defs, 7, 20, 'read-only library'],  // Lp, declared in the configured library
    [uris.broken, 4, 12, 'text that does not parse (broken.sysml line 6)'],  // Gear also stands in `part g : Gear`
  ];
  for (const [uri, line, character, reason] of unfit) {
    await assert.rejects(connection.sendRequest('textDocument/prepareRename', at(uri, line, character)),
      (e) => e.code === -32803 && e.message.includes(reason), reason);
  }
  await stop({ connection, exited, stderr: () => '' });
}

// workspace/symbol over two projects: kinds, the URI-then-position order
// and case-insensitive matching of accented names.
async function symbols() {
  const roots = [path.join(scratch, 'p2'), path.join(scratch, 'p1')];
  const texts = ["package P2 {\n  part def '\u00c9tude';\n  part '\u00e9tudeX' : '\u00c9tude';\n}\n",
    "package P1 {\n  requirement def R;\n  requirement r : R;\n  part def Car { part '\u00c9TUDE2'; }\n}\n"];
  for (let i = 0; i < 2; ++i) {
    fs.mkdirSync(roots[i], { recursive: true });
    fs.writeFileSync(path.join(roots[i], 'm.sysml'), texts[i]);
  }
  const child = spawn(velmar, ['--no-stdlib', 'lsp'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  connection.onNotification('textDocument/publishDiagnostics', () => {});
  connection.onRequest('client/registerCapability', () => null);
  connection.listen();
  await connection.sendRequest(rpc.InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities: {},
    workspaceFolders: roots.map((r, i) => ({ uri: uriOf(r), name: 'w' + i })) });
  await connection.sendNotification(rpc.InitializedNotification.type, {});
  const server = { connection, exited, stderr: () => '' };
  let all = [];
  for (let i = 0; i < 2400 && all.length < 8; ++i) {
    all = await ask(connection, 'workspace/symbol', { query: '' });
    if (all.length < 8) await sleep(50);
  }
  const p1 = uriOf(path.join(roots[1], 'm.sysml'));
  const p2 = uriOf(path.join(roots[0], 'm.sysml'));
  assert.deepStrictEqual(all.map((x) => [x.name, x.kind, x.location.uri === p1 ? 1 : 2, x.location.range.start.line]), [
    ['P1', 2, 1, 0], ['R', 5, 1, 1], ['r', 13, 1, 2], ['Car', 5, 1, 3], ['\u00c9TUDE2', 19, 1, 3],
    ['P2', 2, 2, 0], ['\u00c9tude', 5, 2, 1], ['\u00e9tudeX', 19, 2, 2]]);
  assert.strictEqual(all.find((x) => x.name === 'Car').containerName, 'P1');
  assert.ok(!('containerName' in all.find((x) => x.name === 'P1')));
  const accented = await ask(connection, 'workspace/symbol', { query: '\u00c9tU' });
  assert.deepStrictEqual(accented.map((x) => x.name), ['\u00c9TUDE2', '\u00c9tude', '\u00e9tudeX']);
  assert.deepStrictEqual(await ask(connection, 'workspace/symbol', { query: 'p1::' }), []);
  assert.deepStrictEqual((await ask(connection, 'workspace/symbol', { query: 'AR' })).map((x) => x.name), ['Car']);
  await stop(server);
}

// Every declared name of the folder's documents (the selection ranges of
// their symbols): each reference the server lists for it gives that name
// back as its definition, at the reference's first character; highlights
// at the name are the same-document part of its references.
async function release(folder) {
  const server = await serve(folder, []);
  const { connection } = server;
  let checked = 0;
  const files = fs.readdirSync(folder).filter((f) => f.endsWith('.sysml')).sort();
  // On a slow machine the first answers can come before the analysis of
  // every file: wait until the server announces one.
  await server.analysed(files.length);
  await ask(connection, 'textDocument/definition', at(uriOf(path.join(folder, files[0])), 0, 0));
  // A slow start may answer before the scan has read every file (a file
  // not held yet has no symbols: null): wait until each file's first
  // declared name lists its own declaration.
  const declaredNames = async (uri) => {
    let symbols = null;
    for (let i = 0; i < 2400 && symbols === null; ++i) {
      symbols = await ask(connection, 'textDocument/documentSymbol', { textDocument: { uri } });
      if (symbols === null) await sleep(50);
    }
    assert.ok(symbols !== null, `${uri}: never held`);
    const names = [];
    const walk = (list) => {
      for (const s of list) { names.push(s.selectionRange); walk(s.children || []); }
    };
    walk(symbols);
    return names;
  };
  for (const file of files) {
    const uri = uriOf(path.join(folder, file));
    const names = await declaredNames(uri);
    if (names.length === 0) continue;
    const p = names[0].start;
    for (let i = 0; i < 2400; ++i) {
      const refs = await ask(connection, 'textDocument/references',
        { ...at(uri, p.line, p.character), context: { includeDeclaration: true } });
      if (refs.some((l) => l.uri === uri && holds(l.range, p))) break;
      // A name the model does not place there lists nothing for good.
      if (refs.length === 0 && i > 100) break;
      await sleep(50);
    }
  }
  for (const file of files) {
    const uri = uriOf(path.join(folder, file));
    const names = await declaredNames(uri);
    for (const name of names) {
      const p = name.start;
      const refs = await ask(connection, 'textDocument/references',
        { ...at(uri, p.line, p.character), context: { includeDeclaration: true } });
      if (refs.length === 0) continue;  // not a declared name the model places there
      const declaration = refs.find((l) => l.uri === uri && holds(l.range, p));
      assert.ok(declaration, `${file}:${p.line}:${p.character}: the declaration is not listed`);
      for (const ref of refs) {
        if (ref === declaration) continue;
        const found = asList(await ask(connection, 'textDocument/definition',
          at(ref.uri, ref.range.start.line, ref.range.start.character)));
        assert.ok(found.some((l) => l.uri === uri && sameRange(l.range, declaration.range)),
          `${ref.uri}:${ref.range.start.line}:${ref.range.start.character} does not lead to ${file}:${p.line}: ` +
          JSON.stringify(found));
        ++checked;
      }
      const lights = await ask(connection, 'textDocument/documentHighlight', at(uri, p.line, p.character));
      assert.deepStrictEqual(lights.map((h) => JSON.stringify(h.range)),
        refs.filter((l) => l.uri === uri).map((l) => JSON.stringify(l.range)), `${file}:${p.line}`);
    }
  }
  await stop(server);
  return checked;
}

async function main() {
  await small();
  await qualified();
  await symbols();
  await readOnlyLibrary();
  let checked = 0;
  for (const folder of folders) checked += await release(folder);
  if (folders.length > 0) assert.ok(checked > 20, 'few references round-tripped: ' + checked);
  console.log('ok');
}

main().catch((error) => { console.error(error && error.stack ? error.stack : error); process.exit(1); });
