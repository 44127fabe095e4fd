// Code actions as an editor drives them.
// - a small workspace without the standard library: the fix-all action's
//   title and edit into `package 'My Pkg'`, a nested package and the top
//   level, a CRLF document, the quick fixes of an unresolved and an
//   ambiguous name and of a name nothing declares, both forms of the edit,
//   the requested kinds, and the text after applying the preferred fix
//   checking clean;
// - release files with the standard library: from every file with an
//   import, each import removed in turn; the preferred "Import" fix of each
//   new unresolved name (else the first) applied through the client's text
//   mirror makes that finding go and leaves every other finding as it was.
// Usage: node node_code_action_client.js <velmar> <scratch> <file>...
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
const files = given.map((file) => fs.realpathSync(file));
const env = { ...process.env, VELMAR_LOG: 'lsp_server=warn', VELMAR_CONFIG_DIR: path.join(scratch, 'config'),
  VELMAR_DATA_DIR: path.join(scratch, 'data') };
const uriOf = (file) => pathToFileURL(file).href;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const UNRESOLVED = ['unresolved_type_reference', 'unresolved_specializes_reference'];

async function serve(root, args, capabilities) {
  const child = spawn(velmar, [...args, 'lsp'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  // A server that ends before the client is done fails the run.
  child.on('exit', (code) => { if (!stopping) { console.error(`server exited with ${code}\n${stderr}`); process.exit(1); } });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  // The newest list of each document, and who waits for a version.
  const lists = new Map();
  const waiters = [];
  connection.onNotification('textDocument/publishDiagnostics', (p) => {
    lists.set(p.uri, p);
    for (const w of [...waiters]) w();
  });
  connection.onRequest('client/registerCapability', () => null);
  connection.listen();
  await connection.sendRequest(rpc.InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities,
    workspaceFolders: [{ uri: uriOf(root), name: 'w' }] });
  await connection.sendNotification(rpc.InitializedNotification.type, {});
  // The list published for this version of an open document.
  const diagnostics = (uri, version) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no diagnostics of ${uri} v${version}\n${stderr}`)), 600000);
    const probe = () => {
      const list = lists.get(uri);
      if (!list || list.version !== version) return;
      clearTimeout(timer);
      waiters.splice(waiters.indexOf(probe), 1);
      resolve(list.diagnostics);
    };
    waiters.push(probe);
    probe();
  });
  return { connection, exited, stderr: () => stderr, diagnostics };
}

let stopping = false;
async function stop(server) {
  stopping = true;
  await server.connection.sendRequest(rpc.ShutdownRequest.type);
  await server.connection.sendNotification(rpc.ExitNotification.type);
  assert.strictEqual(await server.exited, 0, server.stderr());
  stopping = false;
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

const actionsFor = (connection, uri, diagnostics, only) => ask(connection, 'textDocument/codeAction', {
  textDocument: { uri }, range: { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } },
  context: only === undefined ? { diagnostics } : { diagnostics, only } });

// The edits of an action for one document, in either form.
function editsOf(action, uri, version) {
  if (action.edit.changes) {
    assert.deepStrictEqual(Object.keys(action.edit.changes), [uri]);
    return action.edit.changes[uri];
  }
  assert.strictEqual(action.edit.documentChanges.length, 1);
  assert.deepStrictEqual(action.edit.documentChanges[0].textDocument, { uri, version });
  return action.edit.documentChanges[0].edits;
}

const key = (d) => `${d.code}@${d.range.start.line}:${d.range.start.character}:${d.message}`;

async function small() {
  const root = path.join(scratch, 'small');
  fs.mkdirSync(root, { recursive: true });
  const texts = {
    a: 'package A {\n  part def Vehicle;\n  part def Engine;\n  part def Wheel;\n}\npackage Z {\n  part def Wheel;\n}\n',
    b: "package 'My Pkg' {\n  part v : Vehicle;\n  package Inner {\n    part e : Engine;\n  }\n}\n",
    c: 'package C {\r\n  private import A::Vehicle;\r\n  part e : Engine;\r\n}\r\n',
    d: 'package D {\n  private import A::*;\n  private import Z::*;\n  part w : Wheel;\n  part n : Nowhere;\n}\n',
    e: 'part v : A::Vehicle;\npart x : Engine;\n',
  };
  const uris = {};
  for (const [name, text] of Object.entries(texts)) {
    fs.writeFileSync(path.join(root, name + '.sysml'), text);
    uris[name] = uriOf(path.join(root, name + '.sysml'));
  }
  for (const versioned of [false, true]) {
    const server = await serve(root, ['--no-stdlib'],
      versioned ? { workspace: { workspaceEdit: { documentChanges: true } } } : {});
    const { connection } = server;
    const opened = {};
    for (const name of ['b', 'c', 'd', 'e']) {
      await connection.sendNotification('textDocument/didOpen',
        { textDocument: { uri: uris[name], languageId: 'sysml', version: 3, text: texts[name] } });
      opened[name] = await server.diagnostics(uris[name], 3);
    }

    // The fix-all into 'My Pkg' and its nested package: one edit each, in the
    // member's indentation.
    const fixAll = (await actionsFor(connection, uris.b, [], ['source.fixAll']))[0];
    assert.ok(fixAll, 'no fix-all');
    assert.strictEqual(fixAll.title, 'Add all unambiguous missing imports (2 references; 0 remaining)');
    assert.strictEqual(fixAll.kind, 'source.fixAll.velmar.imports');
    assert.strictEqual(fixAll.diagnostics, undefined);
    assert.deepStrictEqual(editsOf(fixAll, uris.b, 3), [
      { range: { start: { line: 1, character: 0 }, end: { line: 1, character: 0 } },
        newText: '  private import A::Vehicle;\n' },
      { range: { start: { line: 3, character: 0 }, end: { line: 3, character: 0 } },
        newText: '    private import A::Engine;\n' }]);
    // Applied, the document checks clean.
    const fixed = TextDocument.applyEdits(TextDocument.create(uris.b, 'sysml', 3, texts.b), editsOf(fixAll, uris.b, 3));
    await connection.sendNotification('textDocument/didChange',
      { textDocument: { uri: uris.b, version: 4 }, contentChanges: [{ text: fixed }] });
    assert.deepStrictEqual(await server.diagnostics(uris.b, 4), []);

    // CRLF: the quick fix of the unresolved name goes after the import in
    // the document's line ending; one reference: singular title.
    const engine = opened.c.find((d) => UNRESOLVED.includes(d.code));
    assert.ok(engine, JSON.stringify(opened.c));
    const forC = await actionsFor(connection, uris.c, [engine]);
    assert.deepStrictEqual(forC.map((a) => a.title), ['Add all unambiguous missing imports (1 reference; 0 remaining)',
      'Import `A::Engine`']);
    const quick = forC[1];
    assert.strictEqual(quick.kind, 'quickfix');
    assert.strictEqual(quick.isPreferred, true);
    assert.deepStrictEqual(quick.diagnostics, [engine]);
    assert.deepStrictEqual(editsOf(quick, uris.c, 3), [{ range: { start: { line: 2, character: 0 },
      end: { line: 2, character: 0 } }, newText: '  private import A::Engine;\r\n' }]);
    // Only quick fixes; an unknown kind: nothing; an empty list: nothing.
    assert.deepStrictEqual((await actionsFor(connection, uris.c, [engine], ['quickfix'])).map((a) => a.title),
      ['Import `A::Engine`']);
    assert.deepStrictEqual(await actionsFor(connection, uris.c, [engine], ['refactor']), []);
    assert.deepStrictEqual(await actionsFor(connection, uris.c, [engine], []), []);
    assert.deepStrictEqual(await actionsFor(connection, uris.c, [engine], ['source.fixAll.velmar.imports.more']), []);

    // Ambiguous: one qualify fix per candidate, none preferred; a name nothing
    // declares: the create fix before the package's closing brace.
    const wheel = opened.d.find((d) => d.code === 'ambiguous_reference');
    const nowhere = opened.d.find((d) => UNRESOLVED.includes(d.code));
    assert.ok(wheel && nowhere, JSON.stringify(opened.d));
    const forD = await actionsFor(connection, uris.d, [wheel, nowhere]);
    assert.deepStrictEqual(forD.map((a) => [a.title, a.isPreferred]), [
      ['Qualify as `A::Wheel`', false], ['Qualify as `Z::Wheel`', false], ['Create `part def Nowhere`', true]]);
    assert.deepStrictEqual(editsOf(forD[0], uris.d, 3),
      [{ range: wheel.range, newText: 'A::Wheel' }]);
    assert.deepStrictEqual(editsOf(forD[2], uris.d, 3), [{ range: { start: { line: 5, character: 0 },
      end: { line: 5, character: 0 } }, newText: '  part def Nowhere;\n' }]);

    // The top level: the import goes first in the document.
    const x = opened.e.find((d) => UNRESOLVED.includes(d.code));
    assert.ok(x, JSON.stringify(opened.e));
    const forE = await actionsFor(connection, uris.e, [x], ['quickfix']);
    assert.deepStrictEqual(forE.map((a) => a.title), ['Import `A::Engine`']);
    assert.deepStrictEqual(editsOf(forE[0], uris.e, 3), [{ range: { start: { line: 0, character: 0 },
      end: { line: 0, character: 0 } }, newText: 'private import A::Engine;\n' }]);
    const topFixed = TextDocument.applyEdits(TextDocument.create(uris.e, 'sysml', 3, texts.e), editsOf(forE[0], uris.e, 3));
    await connection.sendNotification('textDocument/didChange',
      { textDocument: { uri: uris.e, version: 4 }, contentChanges: [{ text: topFixed }] });
    assert.deepStrictEqual((await server.diagnostics(uris.e, 4)).filter((d) => UNRESOLVED.includes(d.code)), []);

    // A document no editor holds: an unknown document answers an empty list.
    assert.deepStrictEqual(await actionsFor(connection, uriOf(path.join(root, 'none.sysml')), []), []);
    await stop(server);
  }
}

// With the standard library: a feature that redefines an inherited one of
// its name without the operator gets the ":>>" fix, and applied it checks
// clean of that finding.
async function redefinition() {
  const root = path.join(scratch, 'redefinition');
  fs.mkdirSync(root, { recursive: true });
  const text = 'part def P {\n  attribute x;\n}\npart p : P {\n  attribute x = 1;\n}\n';
  const file = path.join(root, 'r.sysml');
  fs.writeFileSync(file, text);
  const uri = uriOf(file);
  const server = await serve(root, [], {});
  const { connection } = server;
  await connection.sendNotification('textDocument/didOpen', { textDocument: { uri, languageId: 'sysml', version: 1, text } });
  const found = (await server.diagnostics(uri, 1)).filter((d) => d.code === 'implicit_redefinition_without_operator');
  assert.strictEqual(found.length, 1, JSON.stringify(found));
  const actions = await actionsFor(connection, uri, found, ['quickfix']);
  assert.deepStrictEqual(actions.map((a) => [a.title, a.isPreferred]),
    [['Make the redefinition explicit with `:>>`', true]], server.stderr() + JSON.stringify(found));
  assert.deepStrictEqual(editsOf(actions[0], uri, 1), [{ range: { start: { line: 4, character: 12 },
    end: { line: 4, character: 12 } }, newText: ':>> ' }]);
  const fixed = TextDocument.applyEdits(TextDocument.create(uri, 'sysml', 1, text), editsOf(actions[0], uri, 1));
  await connection.sendNotification('textDocument/didChange',
    { textDocument: { uri, version: 2 }, contentChanges: [{ text: fixed }] });
  assert.deepStrictEqual((await server.diagnostics(uri, 2)).filter((d) => d.code === 'implicit_redefinition_without_operator'), []);
  await stop(server);
}

// Every import of the file removed in turn: each new unresolved name's
// preferred import fix takes its finding away and changes nothing else.
async function seeded(file) {
  const root = path.dirname(file);
  const uri = uriOf(file);
  const original = fs.readFileSync(file, 'utf8');
  const lines = original.split('\n');
  const imports = lines.map((l, i) => [l, i]).filter(([l]) => /^\s*(private |public )?import\s/.test(l) && l.trim().endsWith(';'));
  if (imports.length === 0) return 0;
  const server = await serve(root, [], { workspace: { workspaceEdit: { documentChanges: true } } });
  const { connection } = server;
  let version = 1;
  await connection.sendNotification('textDocument/didOpen',
    { textDocument: { uri, languageId: 'sysml', version, text: original } });
  const before = new Set((await server.diagnostics(uri, version)).map(key));
  let applied = 0;
  for (const [, index] of imports) {
    // The line emptied keeps every other line where it was.
    const seededText = lines.map((l, i) => (i === index ? '' : l)).join('\n');
    version += 1;
    await connection.sendNotification('textDocument/didChange',
      { textDocument: { uri, version }, contentChanges: [{ text: seededText }] });
    const found = await server.diagnostics(uri, version);
    const fresh = found.filter((d) => UNRESOLVED.includes(d.code) && !before.has(key(d)));
    for (const diagnostic of fresh) {
      const actions = await actionsFor(connection, uri, [diagnostic], ['quickfix']);
      const importing = actions.filter((a) => a.title.startsWith('Import `'));
      const chosen = importing.find((a) => a.isPreferred) || importing[0];
      if (!chosen) continue;
      const text = TextDocument.applyEdits(TextDocument.create(uri, 'sysml', version, seededText),
        editsOf(chosen, uri, version));
      version += 1;
      await connection.sendNotification('textDocument/didChange',
        { textDocument: { uri, version }, contentChanges: [{ text }] });
      const after = await server.diagnostics(uri, version);
      // The finding is gone from where the reference now stands (below an
      // inserted import it moved down by the lines inserted above it).
      const start = diagnostic.range.start;
      const shift = editsOf(chosen, uri, version - 1).filter((e) => e.range.start.line < start.line ||
        (e.range.start.line === start.line && e.range.start.character <= start.character))
        .reduce((n, e) => n + (e.newText.match(/\n/g) || []).length, 0);
      const gone = !after.some((d) => d.code === diagnostic.code && d.range.start.line === start.line + shift &&
        d.range.start.character === start.character);
      assert.ok(gone, `${file}: ${chosen.title} left ${diagnostic.message}`);
      // No other reference resolves differently: no new unresolved or ambiguous finding.
      const worse = after.filter((d) => (UNRESOLVED.includes(d.code) || d.code === 'ambiguous_reference') &&
        !found.some((f) => f.code === d.code && f.message === d.message));
      assert.deepStrictEqual(worse, [], `${file}: ${chosen.title}`);
      applied += 1;
      // Back to the seeded text for the next finding.
      version += 1;
      await connection.sendNotification('textDocument/didChange',
        { textDocument: { uri, version }, contentChanges: [{ text: seededText }] });
      await server.diagnostics(uri, version);
    }
  }
  await stop(server);
  return applied;
}

(async () => {
  await small();
  if (files.length > 0) await redefinition();
  let applied = 0;
  for (const file of files) applied += await seeded(file);
  if (files.length > 0) assert.ok(applied > 0, 'no import fix was applied on the release files');
  console.log('ok');
})().catch((error) => {
  console.error(error && error.stack ? error.stack : error);
  process.exit(1);
});
