// Calls in flight, driven by both SDK clients and by raw lines against a fake service that holds
// replies back: what is answered while a call runs, cancellation (an abort signal, or
// notifications/cancelled), progress, the end of input, SIGTERM, and a busy service tried again.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { Client as StatelessClient } from '@modelcontextprotocol/client';
import { StdioClientTransport as StatelessStdio } from '@modelcontextprotocol/client/stdio';

import { SMALL_SIZE, startFakeService } from './fake_service.mjs';
import { MCP_BIN, connect, makeSandbox, serverEnv } from './support.mjs';

const API = '/api/v1/public';
// The machine may be loaded: waits for something to happen are bounded only generously.
const PATIENCE_MS = 30000;

async function until(condition, what) {
  const end = Date.now() + PATIENCE_MS;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(20);
  }
}

let service;
let sandbox;

beforeEach(async () => {
  service = await startFakeService();
  sandbox = makeSandbox();
});

afterEach(async () => {
  await service.stop();
  sandbox.remove();
});

const ARGS = () => ['--files-root', sandbox.root];

// Each client with its own way of passing the abort signal and the progress callback.
const CLIENTS = {
  'handshake SDK client': async () => {
    const session = await connect(sandbox, service, ARGS());
    return {
      call: (name, args, options = {}) =>
        session.client.callTool({ name, arguments: args }, undefined, options),
      answersNow: async () => { await session.client.ping(); await session.client.listTools(); },
      close: () => session.client.close(),
    };
  },
  'stateless client (2026-07-28)': async () => {
    const transport = new StatelessStdio({ command: MCP_BIN, args: ARGS(),
      env: serverEnv(sandbox, service), stderr: 'ignore' });
    const client = new StatelessClient({ name: 'corvane-mcp-test', version: '1.0.0' },
        { versionNegotiation: { mode: { pin: '2026-07-28' } } });
    await client.connect(transport);
    return {
      call: (name, args, options = {}) => client.callTool({ name, arguments: args }, options),
      answersNow: async () => { await client.listTools(); },
      close: () => client.close(),
    };
  },
};

const listed = () => service.attempts[`GET ${API}/spaces`] ?? 0;

for (const [clientName, open] of Object.entries(CLIENTS)) {
  describe(clientName, () => {
    let client;
    beforeEach(async () => { client = await open(); });
    afterEach(async () => { await client.close(); });

    test('what needs no service is answered while a call is held', async () => {
      service.hold();
      let settled = false;
      const call = client.call('spaces_list', {}).finally(() => { settled = true; });
      await until(() => listed() === 1, 'the list request');
      await client.answersNow();
      assert.equal(settled, false, 'the call is still held');
      service.release();
      assert.equal((await call).isError, false);
    });

    test('cancelling one call leaves the others running', async () => {
      service.hold();
      const abort = new AbortController();
      const cancelled = client.call('spaces_list', {}, { signal: abort.signal });
      const other = client.call('spaces_list', { limit: 2 });
      await until(() => listed() === 2, 'both list requests');
      abort.abort();
      await assert.rejects(cancelled);
      service.release();
      const result = await other;
      assert.equal(result.isError, false);
      assert.equal(result.structuredContent.data.length, 2);
    });

    test('a cancelled 1 GiB download leaves no temporary file and the old target intact', async () => {
      const target = join(sandbox.root, 'old.bin');
      writeFileSync(target, 'old bytes');
      const abort = new AbortController();
      let seen = 0;
      const call = client.call('files_download', { id: 'big', path: 'old.bin' }, {
        signal: abort.signal,
        onprogress: (progress) => {
          seen = progress.progress;
          if (seen > 0) abort.abort();
        },
      });
      await assert.rejects(call);
      assert.ok(seen > 0, 'progress came before the cancellation');
      await service.bigClosed;  // the transfer was broken off, not left to run
      await until(() => readdirSync(sandbox.root).length === 1, 'the temporary file to go');
      assert.deepEqual(readdirSync(sandbox.root), ['old.bin']);
      assert.equal(readFileSync(target, 'utf8'), 'old bytes');
    });

    test('the progress of a download rises to its size and stops at the answer', async () => {
      const seen = [];
      const result = await client.call('files_download', { id: 'small', path: 'small.bin' }, {
        onprogress: (progress) => seen.push(progress),
      });
      const after = seen.length;
      assert.equal(result.isError, false, JSON.stringify(result.content));
      assert.ok(seen.length >= 2, `several notifications: ${JSON.stringify(seen)}`);
      for (let i = 1; i < seen.length; i++) assert.ok(seen[i].progress > seen[i - 1].progress);
      for (const progress of seen) {
        assert.equal(progress.total, SMALL_SIZE);
        assert.ok(progress.progress <= SMALL_SIZE);
      }
      await sleep(300);
      assert.equal(seen.length, after, 'nothing after the answer');
    });

    test('the progress of a walk over pages counts pages and records', async () => {
      service.pages = 4;
      service.pageDelayMs = 150;
      const seen = [];
      const result = await client.call('spaces_list', { all: true }, {
        onprogress: (progress) => seen.push(progress),
      });
      assert.equal(result.structuredContent.data.length, 8);
      // One page each notification, and its records. The handshake SDK may drop the last one:
      // it hands notifications on a tick later than the answer that follows them in one read.
      assert.ok(seen.length >= 3, JSON.stringify(seen));
      seen.forEach((progress, i) => {
        assert.equal(progress.progress, i + 1);
        assert.equal(progress.message, `${i + 1} page${i ? 's' : ''}, ${2 * (i + 1)} records`);
      });
    });
  });
}

// corvane-mcp on raw lines: send() writes a message, lines holds what it wrote, exited resolves
// to {code, signal}.
function rawServer(env = {}) {
  const child = spawn(MCP_BIN, ARGS(), { env: { ...serverEnv(sandbox, service), ...env } });
  const server = { lines: [], stderr: '' };
  let rest = '';
  child.stdout.on('data', (chunk) => {
    const parts = (rest + chunk).split('\n');
    rest = parts.pop();
    server.lines.push(...parts.map((line) => JSON.parse(line)));
  });
  child.stderr.on('data', (chunk) => { server.stderr += chunk; });
  server.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  server.send = (message) => child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', ...message })}\n`);
  server.end = () => child.stdin.end();
  server.kill = (signal) => child.kill(signal);
  server.answer = (id) => server.lines.find((line) => line.id === id);
  server.progress = () => server.lines.filter((line) => line.method === 'notifications/progress');
  return server;
}

const call = (id, name, args, meta) =>
  ({ id, method: 'tools/call', params: { name, arguments: args, ...(meta && { _meta: meta }) } });
const cancel = (requestId) => ({ method: 'notifications/cancelled', params: { requestId, reason: 'test' } });

describe('raw lines', () => {
  test('a cancelled call gets no answer; a cancellation of a finished or unknown call is ignored', async () => {
    const server = rawServer();
    service.hold();
    server.send(call(1, 'spaces_list', {}));
    server.send(call('two', 'spaces_list', {}));
    await until(() => listed() === 2, 'both list requests');
    server.send(cancel(1));
    server.send(cancel(99));
    await until(() => /cancelling call 1/.test(server.stderr), 'the cancellation to be read');
    service.release();
    await until(() => server.answer('two'), 'the answer to the call left running');
    server.send(cancel('two'));
    server.send({ id: 3, method: 'ping' });
    server.end();
    assert.deepEqual(await server.exited, { code: 0, signal: null });
    assert.deepEqual(server.lines.map((line) => line.id).sort(), [3, 'two']);
    assert.match(server.stderr, /cancelling call 1: test/);
  });

  test('a call cancelled while it waits for a free thread is never sent', async () => {
    const server = rawServer();
    service.hold();
    for (let id = 1; id <= 5; id++) server.send(call(id, 'spaces_list', {}));
    await until(() => listed() === 4, 'four list requests, one per thread');
    server.send(cancel(5));
    await until(() => /cancelling call 5/.test(server.stderr), 'the cancellation to be read');
    service.release();
    server.end();
    assert.equal((await server.exited).code, 0);
    assert.deepEqual(server.lines.map((line) => line.id).sort(), [1, 2, 3, 4]);
    assert.equal(listed(), 4);
  });

  test('progress comes only with a token, never after the answer', async () => {
    const server = rawServer();
    server.send(call(1, 'files_download', { id: 'small', path: 'a.bin' }, { progressToken: 'tok' }));
    server.send(call(2, 'files_download', { id: 'small', path: 'b.bin' }));
    server.end();
    assert.equal((await server.exited).code, 0);
    const progress = server.progress();
    assert.ok(progress.length >= 2);
    assert.ok(progress.every((line) => line.params.progressToken === 'tok'), 'none for call 2');
    const answered = server.lines.indexOf(server.answer(1));
    assert.ok(server.lines.lastIndexOf(progress.at(-1)) < answered);
    assert.equal(server.answer(2).result.isError, false);
  });

  test('the end of input waits for the calls in flight and answers them', async () => {
    const server = rawServer();
    service.hold();
    server.send(call(1, 'spaces_list', {}));
    await until(() => listed() === 1, 'the list request');
    server.end();
    let exited = false;
    server.exited.then(() => { exited = true; });
    await sleep(300);
    assert.equal(exited, false, 'still serving the call');
    service.release();
    assert.deepEqual(await server.exited, { code: 0, signal: null });
    assert.equal(server.answer(1).result.isError, false);
  });

  test('SIGTERM after the end of input stops the calls still in flight, unanswered', async () => {
    const server = rawServer();
    service.hold();
    server.send(call(1, 'spaces_list', {}));
    await until(() => listed() === 1, 'the list request');
    server.end();
    await sleep(200);
    server.kill('SIGTERM');
    assert.deepEqual(await server.exited, { code: null, signal: 'SIGTERM' });
    assert.deepEqual(server.lines, []);
  });

  test('SIGTERM stops a download as a cancellation would', async () => {
    const target = join(sandbox.root, 'old.bin');
    writeFileSync(target, 'old bytes');
    const server = rawServer();
    server.send(call(1, 'files_download', { id: 'big', path: 'old.bin' }));
    await service.bigOpened;
    await until(() => readdirSync(sandbox.root).length === 2, 'the temporary file');
    server.kill('SIGTERM');
    assert.deepEqual(await server.exited, { code: null, signal: 'SIGTERM' });
    await service.bigClosed;
    assert.deepEqual(server.lines, []);
    assert.deepEqual(readdirSync(sandbox.root), ['old.bin']);
    assert.equal(readFileSync(target, 'utf8'), 'old bytes');
  });

  test('a busy service is tried again; a failure says how many attempts were made', async () => {
    const cases = [
      { name: 'users_me', script: [503, 503], path: `GET ${API}/users/me`, sent: 3, status: null },
      { name: 'users_me', script: [503, 503, 503], path: `GET ${API}/users/me`, sent: 3, status: 503, attempts: 3 },
      { name: 'spaces_create', script: [503], path: `POST ${API}/spaces`, sent: 1, status: 503, attempts: undefined },
    ];
    for (const c of cases) {
      service.attempts = {};
      service.script = [...c.script];
      const server = rawServer();
      const args = c.name === 'spaces_create' ? { data: { name: 'x' } } : {};
      server.send(call(1, c.name, args, { progressToken: 7 }));
      server.end();
      assert.equal((await server.exited).code, 0);
      const label = JSON.stringify(c);
      assert.equal(service.attempts[c.path], c.sent, label);
      const result = server.answer(1).result;
      if (c.status === null) {
        assert.equal(result.isError, false, label);
      } else {
        assert.equal(result.isError, true, label);
        assert.equal(result.structuredContent.error.status, c.status, label);
        assert.equal(result.structuredContent.error.attempts, c.attempts, label);
      }
      const waits = server.progress().filter((line) => /trying again/.test(line.params.message));
      assert.equal(waits.length, c.sent - 1, label);
    }
  });

  test('CORVANE_RETRIES=0 makes every request once', async () => {
    service.script = [503];
    const server = rawServer({ CORVANE_RETRIES: '0' });
    server.send(call(1, 'users_me', {}));
    server.end();
    assert.equal((await server.exited).code, 0);
    assert.equal(service.attempts[`GET ${API}/users/me`], 1);
    assert.equal(server.answer(1).result.structuredContent.error.status, 503);
  });
});
