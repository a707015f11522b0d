// corvane-mcp fed raw lines, as a careless or hostile client would send them: non-JSON, a
// 100 MB line, a request without id, a batch, calls sent before the last one is answered, and
// standard input closed while a call runs. Each gets a JSON-RPC error or a clean exit; nothing
// is lost and nothing crashes.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, test } from 'node:test';

import { MCP_BIN, makeSandbox, serverEnv, startEmulator } from './support.mjs';

let emulator;
let sandbox;

before(async () => {
  emulator = await startEmulator();
  sandbox = makeSandbox();
});

after(async () => {
  await emulator.stop();
  sandbox.remove();
});

// Runs corvane-mcp, writes `chunks` to its standard input (strings or Buffers), closes it, and
// resolves to {replies, stderr, code, signal} once the server has exited. What it wrote must be
// UTF-8 (a decoder that stops at the first bad byte reads it).
function run(chunks, args = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(MCP_BIN, args, { env: serverEnv(sandbox, emulator) });
    const written = [];
    let stderr = '';
    child.stdout.on('data', (chunk) => { written.push(chunk); });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.on('error', reject);
    child.stdin.on('error', () => {});  // a server that refused to start reads nothing
    child.on('exit', (code, signal) => {
      const stdout = new TextDecoder('utf-8', { fatal: true }).decode(Buffer.concat(written));
      const lines = stdout.split('\n');
      assert.equal(lines.pop(), '', 'every reply ends its line');
      resolve({ replies: lines.map((line) => JSON.parse(line)), stderr, code, signal });
    });
    for (const chunk of chunks) {
      child.stdin.write(chunk);
    }
    child.stdin.end();
  });
}

const request = (id, method, params) => `${JSON.stringify({ jsonrpc: '2.0', id, method, params })}\n`;
const call = (id, name, args = {}) => request(id, 'tools/call', { name, arguments: args });

test('a line that is not JSON is a parse error, and the next line is served', async () => {
  const { replies, code } = await run(['{"jsonrpc":"2.0","id":1,\n', 'hello\n', request(2, 'ping')]);
  assert.equal(code, 0);
  assert.deepEqual(replies.map((r) => r.error?.code ?? 'ok'), [-32700, -32700, 'ok']);
  assert.equal(replies[0].id, null);
  assert.equal(replies[2].id, 2);
});

test('a line that is not UTF-8 is a parse error whose id is null, never the bytes sent', async () => {
  const { replies, code } = await run([
    Buffer.concat([Buffer.from('{"jsonrpc":"2.0","id":"a'), Buffer.from([0xff, 0xfe]),
      Buffer.from('","method":"ping"}\n')]),
    request('é', 'ping'),
  ]);
  assert.equal(code, 0);
  assert.equal(replies[0].error.code, -32700);
  assert.equal(replies[0].id, null);
  assert.equal(replies[1].id, 'é');
});

test('a 100 MB line is refused without holding it, and the next line is served', async () => {
  const big = Buffer.alloc(100 * 1024 * 1024, 'a');
  const { replies, code, stderr } = await run([
    '{"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":"', big, '"}}\n', request(2, 'ping'),
  ]);
  assert.equal(code, 0);
  assert.equal(replies.length, 2);
  assert.equal(replies[0].error.code, -32600);
  assert.match(replies[0].error.message, /longer than 32 MiB/);
  assert.deepEqual(replies[1], { jsonrpc: '2.0', id: 2, result: {} });
  assert.match(stderr, /longer than 32 MiB/);
});

test('a request without id is a notification and gets no reply', async () => {
  const { replies } = await run([
    '{"jsonrpc":"2.0","method":"tools/call","params":{"name":"spaces_list"}}\n',
    '{"jsonrpc":"2.0","method":"notifications/initialized"}\n',
    '{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}}\n',
    request(3, 'ping'),
  ]);
  assert.deepEqual(replies, [{ jsonrpc: '2.0', id: 3, result: {} }]);
});

test('a batch is an invalid request', async () => {
  const { replies } = await run([`[${request(1, 'ping').trim()},${request(2, 'ping').trim()}]\n`]);
  assert.equal(replies.length, 1);
  assert.equal(replies[0].error.code, -32600);
  assert.equal(replies[0].id, null);
});

test('calls sent while another runs are all answered, each once', async () => {
  const lines = [request(0, 'initialize', { protocolVersion: '2025-06-18', capabilities: {},
    clientInfo: { name: 'raw', version: '1' } })];
  for (let i = 1; i <= 20; i++) {
    lines.push(call(i, 'spaces_create', { data: { name: `space ${i}` } }));
  }
  lines.push(request('last', 'tools/list'));
  const { replies, code } = await run([lines.join('')]);
  assert.equal(code, 0);
  // Calls are answered as each ends; what needs no service (initialize, tools/list) at once.
  assert.equal(replies[0].id, 0);
  assert.deepEqual(replies.map((r) => r.id).sort((a, b) => String(a).localeCompare(String(b), 'en', { numeric: true })),
    [0, ...Array.from({ length: 20 }, (_, i) => i + 1), 'last']);
  assert.ok(replies.find((r) => r.id === 'last').result.tools.length > 0);
  assert.equal(replies[0].result.protocolVersion, '2025-06-18');
  for (const reply of replies.filter((r) => typeof r.id === 'number' && r.id > 0)) {
    assert.equal(reply.result.isError, false);
    assert.equal(reply.result.structuredContent.name, `space ${reply.id}`);
  }
});

test('standard input closed during a call: the call is answered, then a clean exit', async () => {
  // The input ends right after the call, before it could have been answered; a last line
  // without its newline still counts.
  const { replies, code, signal } = await run([call(1, 'spaces_list', { all: true }), call(2, 'users_me').trim()]);
  assert.equal(signal, null);
  assert.equal(code, 0);
  replies.sort((a, b) => a.id - b.id);
  assert.deepEqual(replies.map((r) => r.id), [1, 2]);
  assert.ok(Array.isArray(replies[0].result.structuredContent.data));
  assert.match(replies[1].result.structuredContent.id, /^usr_/);
});

test('a client that goes away before the reply does not crash the server', async () => {
  const child = spawn(MCP_BIN, [], { env: serverEnv(sandbox, emulator), stdio: ['pipe', 'pipe', 'pipe'] });
  child.stdout.destroy();
  child.stdin.end(call(1, 'spaces_list', { all: true }) + request(2, 'ping'));
  const [code, signal] = await new Promise((resolve) => child.on('exit', (c, s) => resolve([c, s])));
  assert.equal(signal, null);
  assert.equal(code, 1);
});

test('a bad command line or files root fails before serving', async () => {
  for (const args of [['--toolsets', 'spaces,tickets'], ['--files-root', '/nonexistent/dir'], ['--bogus']]) {
    const { code, stderr, replies } = await run([request(1, 'ping')], args);
    assert.equal(code, 1, args.join(' '));
    assert.deepEqual(replies, []);
    assert.match(JSON.parse(stderr).error.message, /toolset|files root|unknown flag/);
  }
});
