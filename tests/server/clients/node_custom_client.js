// The custom requests as the editor protocol's Node client library sends
// them: every custom method, sysml/libraryStatus and an unknown
// sysml/nothing before initialize, in normal use and after shutdown, with
// params absent, null, {} and an array. Each error carries exactly a code
// and a message, and no request is answered twice.
// Usage: node node_custom_client.js <velmar> <scratch>
// Prints "ok" and exits 0 when every check holds.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const { pathToFileURL } = require('url');
const rpc = require('vscode-languageserver-protocol/node');

const [velmar, scratch] = process.argv.slice(2);
const env = { ...process.env, VELMAR_LOG: 'lsp_server=warn', VELMAR_CONFIG_DIR: path.join(scratch, 'config'),
  VELMAR_DATA_DIR: path.join(scratch, 'data') };

const customMethods = ['sysml/featureInspector', 'sysml/serverStats', 'sysml/clearCache', 'sysml/librarySearch',
  'velmar/generate', 'velmar/diagramViews', 'velmar/diagramPresentation', 'velmar/diagram', 'velmar/layout',
  'velmar/draw', 'velmar/stateTransitionViews'];
const everyMethod = [...customMethods, 'sysml/libraryStatus', 'sysml/nothing'];
const ABSENT = Symbol('absent');
const shapes = [ABSENT, null, {}, []];

function shapeName(params) {
  return params === ABSENT ? 'absent' : JSON.stringify(params);
}

// The library's reader and writer, with messages written as they are (the
// connection would wrap a null or an array in another array).
function start(folder) {
  const child = spawn(velmar, ['lsp', '--no-stdlib'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const reader = new rpc.StreamMessageReader(child.stdout);
  const writer = new rpc.StreamMessageWriter(child.stdin);
  const answers = new Map();
  const waiting = new Map();
  reader.listen((message) => {
    if (message.id === undefined || message.method !== undefined) return;
    const key = JSON.stringify(message.id);
    answers.set(key, (answers.get(key) || 0) + 1);
    const resolve = waiting.get(key);
    if (resolve) {
      waiting.delete(key);
      resolve(message);
    }
  });
  let next = 1;
  const request = (method, params) => {
    const id = next++;
    const message = { jsonrpc: '2.0', id, method };
    if (params !== ABSENT) message.params = params;
    const answered = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no answer to ' + method + '\n' + stderr)), 240000);
      waiting.set(JSON.stringify(id), (m) => { clearTimeout(timer); resolve(m); });
    });
    writer.write(message);
    return { id, answered };
  };
  const call = (method, params) => request(method, params).answered;
  const notify = (method, params) => writer.write({ jsonrpc: '2.0', method, params });
  return { child, exited, answers, call, request, notify, stderr: () => stderr, folder };
}

function expectError(answer, code, message, what) {
  assert.ok(answer.error, what + ': expected an error, got ' + JSON.stringify(answer));
  assert.deepStrictEqual(Object.keys(answer.error).sort(), ['code', 'message'], what + ': ' + JSON.stringify(answer));
  assert.strictEqual(answer.error.code, code, what + ': ' + JSON.stringify(answer));
  if (message !== undefined) assert.strictEqual(answer.error.message, message, what + ': ' + JSON.stringify(answer));
}

// What each method answers in normal use for each params shape: a result
// (null), or [code, message].
function expectedInUse(method, params) {
  const missing = [-32602, 'Missing params field'];
  const absent = params === ABSENT || params === null;
  const array = Array.isArray(params);
  if (method === 'sysml/nothing') return [-32601, 'Method not found'];
  if (method === 'sysml/serverStats' || method === 'sysml/clearCache') {
    const empty = params !== null && typeof params === 'object' && !Array.isArray(params) && Object.keys(params).length === 0;
    return absent || empty ? null : [-32602, 'Unexpected params: ' + JSON.stringify(params)];
  }
  if (absent) return missing;
  if (method === 'sysml/libraryStatus') return null;
  const records = {
    'sysml/featureInspector': ['position', 'invalid length 3, expected struct SysmlFeatureInspectorParamsDto with 4 elements'],
    'sysml/librarySearch': ['query', 'invalid length 0, expected struct SysmlLibrarySearchParamsDto with 3 elements'],
    'velmar/generate': ['generatorBase64', 'invalid length 0, expected struct GenerateParams with 4 elements'],
    'velmar/diagramViews': ['modelUri', 'invalid length 0, expected struct StateTransitionViewsParams with 1 element'],
    'velmar/stateTransitionViews': ['modelUri', 'invalid length 0, expected struct StateTransitionViewsParams with 1 element'],
    'velmar/diagramPresentation': ['projectUri', 'invalid length 0, expected struct DiagramPresentationParams with 5 elements'],
    'velmar/diagram': ['modelUri', 'invalid length 0, expected struct DiagramParams with 4 elements'],
    'velmar/layout': ['modelDigest', 'invalid length 0, expected struct LayoutParams with 4 elements'],
    'velmar/draw': ['modelDigest', 'invalid length 0, expected struct DrawParams with 8 elements'],
  };
  const [field, length] = records[method];
  return [-32602, array ? length : 'missing field `' + field + '`'];
}

async function main() {
  const folder = path.join(scratch, 'workspace');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'a.sysml'), 'package A { part def X; }\n');
  const s = start(folder);

  // Before initialize.
  for (const method of everyMethod) {
    for (const params of shapes) {
      expectError(await s.call(method, params), -32002, 'Server not initialized',
        'before initialize ' + method + ' ' + shapeName(params));
    }
  }

  const init = await s.call('initialize', { processId: process.pid, rootUri: null, capabilities: {},
    workspaceFolders: [{ uri: pathToFileURL(folder).href, name: 'w' }] });
  assert.ok(init.result, JSON.stringify(init));
  s.notify('initialized', {});

  // In normal use.
  for (const method of everyMethod) {
    for (const params of shapes) {
      const what = 'in use ' + method + ' ' + shapeName(params);
      const answer = await s.call(method, params);
      const expected = expectedInUse(method, params);
      if (expected === null) {
        assert.ok(answer.result !== undefined && !answer.error, what + ': ' + JSON.stringify(answer));
      } else {
        expectError(answer, expected[0], expected[1], what);
      }
    }
  }
  // A model URI of the workspace: its record read and the URI resolved,
  // once the start-up build has published.
  const a = pathToFileURL(path.join(folder, 'a.sysml')).href;
  let views;
  for (let attempt = 0; attempt < 2000; attempt++) {
    views = await s.call('velmar/diagramViews', { modelUri: a });
    if (!views.error || views.error.code !== -32801) break;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  assert.ok(views.result && Array.isArray(views.result.views) && views.result.views.length === 0, JSON.stringify(views));
  assert.ok(views.result.modelDigest.startsWith('blake3:'), JSON.stringify(views));
  const stats = await s.call('sysml/serverStats', ABSENT);
  assert.deepStrictEqual(Object.keys(stats.result), ['uptime', 'memory', 'caches', 'analysis']);
  assert.strictEqual(stats.result.caches.documents, 1, JSON.stringify(stats));
  assert.strictEqual(stats.result.analysis.state, 'current', JSON.stringify(stats));

  // A request cancelled at once answers once: its result or -32800.
  const cleared = s.request('sysml/clearCache', ABSENT);
  s.notify('$/cancelRequest', { id: cleared.id });
  const clearAnswer = await cleared.answered;
  if (clearAnswer.error) {
    expectError(clearAnswer, -32800, 'Request cancelled', 'cancelled clearCache');
  } else {
    assert.deepStrictEqual(clearAnswer.result, { documents: 1, symbolTables: 0, semanticTokens: 0 });
  }

  const shutdown = await s.call('shutdown', ABSENT);
  assert.strictEqual(shutdown.result, null, JSON.stringify(shutdown));
  // After shutdown.
  for (const method of everyMethod) {
    for (const params of shapes) {
      expectError(await s.call(method, params), -32600, 'Invalid request',
        'after shutdown ' + method + ' ' + shapeName(params));
    }
  }
  s.notify('exit');
  assert.strictEqual(await s.exited, 0, s.stderr());
  // Every id was answered once.
  for (const [id, count] of s.answers) assert.strictEqual(count, 1, 'id ' + id + ' answered ' + count + ' times');
  console.log('ok');
}

main().then(() => process.exit(0), (error) => {
  console.error(error && error.stack ? error.stack : String(error));
  process.exit(1);
});
