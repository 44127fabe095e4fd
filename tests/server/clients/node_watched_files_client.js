// Files changed outside the editor: on a copy of a release folder, a closed
// file changed on disk, one deleted, one renamed; after each, every list
// equals a fresh `velmar check`, and a deleted URI gets an empty list. A
// disk change to an open file leaves its buffer.
// Usage: node node_watched_files_client.js <velmar> <scratch> <folder>
// Prints "ok" and exits 0 when every check holds.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const { pathToFileURL } = require('url');
const rpc = require('vscode-languageserver-protocol/node');

const [velmar, scratch, folder] = process.argv.slice(2);
const env = { ...process.env, VELMAR_LOG: 'lsp_server=warn', VELMAR_CONFIG_DIR: path.join(scratch, 'config'),
  VELMAR_DATA_DIR: path.join(scratch, 'data') };

function check(root) {
  const result = spawnSync(velmar, ['check', root, '--workspace-root', root, '--format', 'json'],
    { env, encoding: 'utf8', maxBuffer: 1 << 28 });
  return JSON.parse(result.stdout);
}

async function main() {
  const copy = path.join(scratch, 'copy');
  fs.cpSync(folder, copy, { recursive: true });
  const files = fs.readdirSync(copy).filter((f) => f.endsWith('.sysml')).sort();
  assert.ok(files.length >= 4, 'the folder needs four model files');
  const child = spawn(velmar, ['lsp'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  const lists = new Map();
  const waiters = [];
  connection.onNotification('textDocument/publishDiagnostics', (p) => {
    lists.set(p.uri, p.diagnostics);
    for (const w of [...waiters]) w();
  });
  connection.listen();
  await connection.sendRequest(rpc.InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities: {},
    workspaceFolders: [{ uri: pathToFileURL(copy).href, name: 'w' }] });
  await connection.sendNotification(rpc.InitializedNotification.type, {});

  const uriOf = (name) => pathToFileURL(path.join(copy, name)).href;
  const equalsCheck = (report, gone) => report.documents.every((d) => {
    const mine = lists.get(d.uri);
    return mine !== undefined && JSON.stringify(mine) === JSON.stringify(d.diagnostics);
  }) && gone.every((uri) => lists.has(uri) && lists.get(uri).length === 0);
  const settle = (what, gone = []) => {
    const report = check(copy);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('timed out: ' + what + '\n' + stderr)), 240000);
      const test = () => {
        if (!equalsCheck(report, gone)) return;
        clearTimeout(timer);
        waiters.splice(waiters.indexOf(test), 1);
        resolve();
      };
      waiters.push(test);
      test();
    });
  };
  const watched = (changes) => connection.sendNotification(rpc.DidChangeWatchedFilesNotification.type, { changes });

  await settle('the start-up lists');

  // A closed file changed on disk.
  fs.appendFileSync(path.join(copy, files[0]), '\npart brokenPart : NoSuchType;\n');
  watched([{ uri: uriOf(files[0]), type: 2 }]);
  await settle('the changed file');
  assert.ok(lists.get(uriOf(files[0])).length > 0, 'the change shows');

  // A file deleted.
  fs.rmSync(path.join(copy, files[1]));
  watched([{ uri: uriOf(files[1]), type: 3 }]);
  await settle('the deleted file', [uriOf(files[1])]);

  // A file renamed.
  const renamed = 'renamed ' + files[2];
  fs.renameSync(path.join(copy, files[2]), path.join(copy, renamed));
  connection.sendNotification('workspace/didRenameFiles',
    { files: [{ oldUri: uriOf(files[2]), newUri: uriOf(renamed) }] });
  await settle('the renamed file', [uriOf(files[2])]);

  // An open file changed on disk keeps the editor's buffer.
  const open = uriOf(files[3]);
  const buffer = fs.readFileSync(path.join(copy, files[3]), 'utf8');
  const before = JSON.stringify(lists.get(open));
  connection.sendNotification(rpc.DidOpenTextDocumentNotification.type,
    { textDocument: { uri: open, languageId: 'sysml', version: 1, text: buffer } });
  fs.writeFileSync(path.join(copy, files[3]), 'package Elsewhere { part x : Missing; }\n');
  watched([{ uri: open, type: 2 }]);
  // A change of another file afterwards, so that a build runs after the watched one.
  fs.appendFileSync(path.join(copy, files[0]), '\n');
  watched([{ uri: uriOf(files[0]), type: 2 }]);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.strictEqual(JSON.stringify(lists.get(open)), before, 'the buffer was overwritten');

  await connection.sendRequest(rpc.ShutdownRequest.type);
  await connection.sendNotification(rpc.ExitNotification.type);
  assert.strictEqual(await exited, 0, stderr);
  connection.dispose();
  console.log('ok');
}

main().then(() => process.exit(0), (error) => {
  console.error(error && error.stack ? error.stack : String(error));
  process.exit(1);
});
