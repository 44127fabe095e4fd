// The diagram and generator requests as an editor's diagram panel sends
// them, with the standard library, over the diagram fixture views (the
// Vehicle and Geometry Examples as libraries):
// - velmar/diagramViews lists every view with handle, kind, reference and
//   source; velmar/diagram of a view gives the JSON value that
//   `velmar diagram --format json` prints for it; an older digest the stale
//   text, an unknown handle the query's text; velmar/stateTransitionViews
//   the exposed machine; velmar/draw of every kind's product in both
//   themes passes the picture checker;
// - velmar/diagramPresentation: ready for the first view, for the preferred
//   document's and for the selection; unchanged for an equal known product,
//   ready again with one more expanded handle or another order;
// - velmar/generate of the C generator over the Vehicle Example answers the
//   bytes `velmar generate` installs and writes nothing; a looping
//   generator cancelled by $/cancelRequest answers -32800 (three times: each
//   well before the generator's budget, the fastest at once) and a hover is
//   answered at once after.
// Usage: node node_diagram_client.js <velmar> <scratch> <release> <fixtures> <generator fixtures> diagrams|generate
// Prints "ok" and exits 0 when every check holds.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawn, execFileSync } = require('child_process');
const { pathToFileURL } = require('url');
const rpc = require('vscode-languageserver-protocol/node');

const [velmar, given, release, fixtures, generators, part] = process.argv.slice(2);
const scratch = fs.realpathSync(given);
const env = { ...process.env, VELMAR_LOG: 'lsp_server=warn', XDG_CACHE_HOME: path.join(scratch, 'cache') };
const uriOf = (file) => pathToFileURL(file).href;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const stdlib = ['--stdlib-path', path.join(release, 'sysml.library')];
const examples = path.join(release, 'sysml/src/examples');
const libraries = [path.join(examples, 'Vehicle Example'), path.join(examples, 'Geometry Examples')];
const checker = path.join(fixtures, '../support/check_svg.py');

async function serve(root, libraryPaths) {
  const child = spawn(velmar, [...stdlib, 'lsp'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  connection.onNotification(() => {});
  connection.onRequest('client/registerCapability', () => null);
  connection.listen();
  await connection.sendRequest(rpc.InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities: {},
    workspaceFolders: [{ uri: uriOf(root), name: 'w' }], initializationOptions: { libraryPaths } });
  await connection.sendNotification(rpc.InitializedNotification.type, {});
  return { connection, exited, stderr: () => stderr };
}

async function stop(server) {
  await server.connection.sendRequest(rpc.ShutdownRequest.type);
  await server.connection.sendNotification(rpc.ExitNotification.type);
  assert.strictEqual(await server.exited, 0, server.stderr());
}

// Asks until the publication is current (-32801 meanwhile).
async function ask(connection, method, params) {
  for (let i = 0; i < 4800; ++i) {
    try {
      return await connection.sendRequest(method, params);
    } catch (error) {
      if (error.code !== -32801) throw error;
    }
    await sleep(50);
  }
  throw new Error(method + ' never answered from a current publication');
}

async function refusal(connection, method, params) {
  try {
    const answer = await connection.sendRequest(method, params);
    throw new Error(method + ' answered ' + JSON.stringify(answer).slice(0, 200));
  } catch (error) {
    if (!(error instanceof rpc.ResponseError)) throw error;
    assert.strictEqual(error.data, undefined, method + ': an error without data');
    return { code: error.code, message: error.message };
  }
}

function cliProduct(view) {
  const args = [...stdlib, 'diagram', fixtures];
  for (const library of libraries) args.push('--library-path', library);
  args.push('--view', view.qualifiedName, '--kind', view.kind, '--format', 'json', '--depth', '1');
  return JSON.parse(execFileSync(velmar, args, { env, maxBuffer: 1 << 28, stdio: 'pipe' }).toString());
}

async function diagrams() {
  const server = await serve(fixtures, libraries);
  const c = server.connection;
  const modelUri = uriOf(path.join(fixtures, 'general.sysml'));
  const listed = await ask(c, 'velmar/diagramViews', { modelUri });
  assert.ok(listed.modelDigest.startsWith('blake3:'), JSON.stringify(listed).slice(0, 300));
  assert.strictEqual(listed.semanticStatus.available, true);
  // Ten views over the release's examples, sixteen of the views file over
  // the Vehicle Example (vehicle/) and seventeen of the small picture
  // models (pictures/).
  assert.strictEqual(listed.views.length, 48, JSON.stringify(listed.views.map((v) => v.name)));
  for (const view of listed.views) {
    assert.match(view.handle, /^h:[0-9a-f]{64}$/);
    assert.match(view.kind, /-view$/);
    assert.ok(['qualified-name', 'source-anchor', 'tooling-element-id', 'relationship'].includes(view.reference.kind));
    assert.ok(view.source.uri.startsWith(uriOf(fixtures) + '/'), JSON.stringify(view));
    assert.ok(Object.keys(view).includes('namespace'), JSON.stringify(view));
  }
  const byKind = (kind) => listed.views.find((v) => v.kind === kind);
  // The product of a view is the value the diagram command prints for it.
  for (const kind of ['general-view', 'state-transition-view', 'browser-view']) {
    const view = byKind(kind);
    const answer = await c.sendRequest('velmar/diagram', { modelUri, handle: view.handle,
      expectedModelDigest: listed.modelDigest });
    assert.strictEqual(answer.modelDigest, listed.modelDigest);
    assert.ok(Number.isInteger(answer.durationUs));
    const qualifiedName = view.reference.qualifiedName || view.name;
    // The product names the model it was made from: the session's
    // publication has an identity of its own (its roots and build), so the
    // digests differ and everything else is the same.
    const product = JSON.parse(answer.productJson);
    const printed = cliProduct({ qualifiedName, kind });
    assert.strictEqual(product.modelDigest, listed.modelDigest, kind);
    delete product.modelDigest;
    delete printed.modelDigest;
    assert.deepStrictEqual(product, printed, kind);
  }
  // Every other view builds too, and every kind draws in both themes: the
  // pictures pass the checker as a viewer reads them (the grid view over
  // the Vehicle Example's definitions is a 1,950 x 810 matrix, drawn by
  // the command's tests on a smaller workspace instead).
  const drawn = [];
  for (const view of listed.views) {
    const answer = await c.sendRequest('velmar/diagram', { modelUri, handle: view.handle });
    const product = JSON.parse(answer.productJson);
    assert.strictEqual(typeof product, 'object', view.name);
    if (view.kind === 'grid-view') continue;
    for (const colorScheme of ['light', 'dark']) {
      const echoed = { modelDigest: listed.modelDigest, viewHandle: view.handle, presentationRevision: 3 };
      const picture = await c.sendRequest('velmar/draw', { ...echoed, product, width: 1200, height: 800, colorScheme });
      assert.deepStrictEqual({ modelDigest: picture.modelDigest, viewHandle: picture.viewHandle,
        presentationRevision: picture.presentationRevision }, echoed, view.name);
      assert.ok(picture.svg.startsWith('<svg '), view.name + ': ' + picture.svg.slice(0, 100));
      const file = path.join(scratch, view.name + '-' + colorScheme + '.svg');
      fs.writeFileSync(file, picture.svg);
      drawn.push(file);
    }
  }
  assert.deepStrictEqual([...new Set(listed.views.filter((v) => v.kind !== 'grid-view').map((v) => v.kind))].length, 7);
  try {
    execFileSync('python3', [checker, ...drawn], { env: { ...env, PATH: '/usr/bin:/bin:' + process.env.PATH }, stdio: 'pipe' });
  } catch (error) {
    throw new Error('the picture checker refused a drawing: ' + String(error.stdout) + String(error.stderr));
  }
  // A dark picture differs from the light one of the same view.
  assert.notStrictEqual(fs.readFileSync(drawn[0], 'utf8'), fs.readFileSync(drawn[1], 'utf8'));
  // The editor's disclosure opens exactly the nodes it names: the package
  // alone shows x closed; the package and x show y inside x, still closed.
  {
    const members = listed.views.find((v) => v.name === 'membersOnce');
    const answer = await c.sendRequest('velmar/diagram', { modelUri, handle: members.handle });
    const product = JSON.parse(answer.productJson);
    const idOf = (name) => 'n:' + product.projection.nodes.findIndex((n) => n.name === name);
    const echoed = { modelDigest: listed.modelDigest, viewHandle: members.handle, presentationRevision: 4 };
    const open = async (ids) => (await c.sendRequest('velmar/draw', { ...echoed, product, width: 1200, height: 800,
      colorScheme: 'light', disclosure: { expandedNodeIds: ids, sectionStates: [] } })).svg;
    const drawnName = (svg, name) => svg.includes('data-element-name="' + name + '"');
    const packageOnly = await open([idOf('Pictures')]);
    assert.ok(drawnName(packageOnly, 'x') && !drawnName(packageOnly, 'y'), 'the package opened alone');
    const withX = await open([idOf('Pictures'), idOf('x')]);
    assert.ok(drawnName(withX, 'y') && !drawnName(withX, 'z'), 'x opened');
    assert.ok(withX.includes('aria-label="Collapse x" aria-expanded="true"'), 'x is drawn open');
    assert.ok(withX.includes('aria-label="Expand y" aria-expanded="false"'), 'y is drawn closed');
    assert.ok(packageOnly.includes('aria-label="Expand x" aria-expanded="false"'), 'x is drawn closed');
  }
  const first = listed.views[0];
  assert.deepStrictEqual(await refusal(c, 'velmar/diagram', { modelUri, handle: first.handle,
    expectedModelDigest: 'blake3:' + '0'.repeat(64) }),
  { code: -32602, message: 'the semantic publication changed while selecting a view; choose the view again' });
  const unknown = 'h:' + 'f'.repeat(64);
  assert.deepStrictEqual(await refusal(c, 'velmar/diagram', { modelUri, handle: unknown }),
    { code: -32602, message: 'unknown or expired element handle `' + unknown + '`' });
  const machines = await c.sendRequest('velmar/stateTransitionViews', { modelUri });
  assert.strictEqual(machines.modelDigest, listed.modelDigest);
  assert.ok(machines.views.length >= 1, JSON.stringify(machines));
  assert.ok(machines.views.some((v) => v.name === 'vehicleStatesView'), JSON.stringify(machines));
  for (const view of machines.views) assert.ok(view.exposedMachine.label, JSON.stringify(view));

  // Presentation states.
  const projectUri = uriOf(fixtures);
  const present = (params) => c.sendRequest('velmar/diagramPresentation', { projectUri, ...params });
  const ready = await present({});
  assert.strictEqual(ready.state, 'ready', JSON.stringify(ready).slice(0, 300));
  assert.strictEqual(ready.selectedHandle, first.handle);
  assert.deepStrictEqual(ready.views, listed.views);
  assert.deepStrictEqual(ready.expanded, []);
  // The one view of its document: the preferred document selects it.
  const browser = listed.views.find((v) => v.kind === 'browser-view' && v.source.uri.endsWith('/browser.sysml'));
  const preferred = await present({ preferredDocumentUri: browser.source.uri, expanded: ['h:x'] });
  assert.strictEqual(preferred.selectedHandle, browser.handle);
  assert.deepStrictEqual(preferred.expanded, []);
  const selection = { kind: browser.kind, reference: browser.reference };
  const selected = await present({ selection, expanded: ['h:a', 'h:b'] });
  assert.strictEqual(selected.state, 'ready');
  assert.deepStrictEqual(selected.selection, selection);
  assert.deepStrictEqual(selected.expanded, ['h:a', 'h:b']);
  const known = { modelDigest: listed.modelDigest, selection, expanded: ['h:a', 'h:b'] };
  assert.deepStrictEqual(await present({ selection, expanded: ['h:a', 'h:b'], knownProduct: known }),
    { state: 'unchanged', semanticStateVersion: selected.semanticStateVersion });
  assert.strictEqual((await present({ selection, expanded: ['h:a', 'h:b', 'h:c'], knownProduct: known })).state, 'ready');
  assert.strictEqual((await present({ selection, expanded: ['h:b', 'h:a'], knownProduct: known })).state, 'ready');
  // A known product without a selection is never unchanged.
  assert.strictEqual((await present({ knownProduct: known })).state, 'ready');
  await stop(server);
}

async function generation() {
  const vehicle = libraries[0];
  const walker = path.join(generators, 'query_walker.wasm');
  const output = path.join(scratch, 'generated');
  execFileSync(velmar, [...stdlib, 'generate', walker, vehicle, '--output', output], { env, stdio: 'pipe' });
  const installed = fs.readFileSync(path.join(output, 'tree.txt'));
  const before = fs.readdirSync(vehicle).sort();

  const server = await serve(vehicle, []);
  const c = server.connection;
  const modelUri = uriOf(path.join(vehicle, fs.readdirSync(vehicle).find((name) => name.endsWith('.sysml'))));
  const generatorBase64 = fs.readFileSync(walker).toString('base64');
  const once = await ask(c, 'velmar/generate', { generatorBase64, modelUri, args: [] });
  assert.deepStrictEqual(once.artifacts.map((a) => a.path), ['tree.txt']);
  assert.ok(Buffer.from(once.artifacts[0].content).equals(installed), 'the bytes `velmar generate` installs');
  assert.strictEqual(once.timings.preparedReused, false);
  const twice = await c.sendRequest('velmar/generate', { generatorBase64, modelUri, args: [] });
  assert.strictEqual(twice.timings.preparedReused, true);
  assert.strictEqual(twice.generatorDigest, once.generatorDigest);
  assert.match(once.generatorDigest, /^sha256:[0-9a-f]{64}$/);
  assert.deepStrictEqual(fs.readdirSync(vehicle).sort(), before, 'nothing written');

  // A looping generator, cancelled. The server looks at the request's
  // cancellation every few milliseconds and interrupts the guest within a
  // tick (10 ms); a cancel that does not reach the guest leaves it running
  // to the 30-second budget. A loaded machine can stall any one round trip
  // by hundreds of milliseconds, so the generator is started and cancelled
  // three times: each cancel is answered -32800 within a sixth of the
  // budget, and the fastest within 250 ms (5-50 ms on an idle machine and
  // with eight of these clients on two cores).
  const loop = fs.readFileSync(path.join(generators, 'loop_generate.wasm')).toString('base64');
  const waits = [];
  for (let attempt = 0; attempt < 3; ++attempt) {
    const source = new rpc.CancellationTokenSource();
    const running = c.sendRequest('velmar/generate', { generatorBase64: loop, modelUri, args: [] }, source.token)
      .then(() => null, (error) => error);
    await sleep(300);
    const sent = Date.now();
    source.cancel();
    const cancelled = await running;
    const waited = Date.now() - sent;
    assert.ok(cancelled instanceof rpc.ResponseError, String(cancelled));
    assert.strictEqual(cancelled.code, -32800);
    assert.ok(waited < 5000, 'cancel ' + (attempt + 1) + ' answered after ' + waited + ' ms');
    waits.push(waited);
  }
  assert.ok(Math.min(...waits) < 250, 'cancels answered after ' + waits.join(', ') + ' ms');
  const hover = await c.sendRequest('textDocument/hover', { textDocument: { uri: modelUri },
    position: { line: 0, character: 0 } });
  assert.notStrictEqual(hover, undefined);
  await stop(server);
}

async function main() {
  if (part === 'diagrams') await diagrams();
  else await generation();
  console.log('ok');
}

main().then(() => process.exit(0), (error) => {
  console.error(error && error.stack ? error.stack : String(error));
  process.exit(1);
});
