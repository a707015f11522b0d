// Shared helpers of the corvane-mcp end-to-end tests: the emulator, a sandboxed environment,
// and a connected MCP SDK client.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export const MCP_BIN = process.env.CORVANE_MCP_BIN;
export const EMULATOR_BIN = process.env.CORVANE_EMULATOR_BIN;
if (!MCP_BIN || !EMULATOR_BIN) {
  throw new Error('set CORVANE_MCP_BIN and CORVANE_EMULATOR_BIN (ctest does)');
}

/** Starts corvane-emulator on a free port; resolves to {baseURL, apiKey, stop()}. */
export function startEmulator() {
  return new Promise((resolve, reject) => {
    const child = spawn(EMULATOR_BIN, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    child.on('error', reject);
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      const ready = JSON.parse(line);
      resolve({
        baseURL: ready.base_url,
        apiKey: ready.api_key,
        stop: () => new Promise((done) => {
          child.once('exit', done);
          child.kill('SIGTERM');
        }),
      });
    });
  });
}

/** A fresh temporary directory with a home and a files root; remove() deletes it. */
export function makeSandbox() {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-mcp-test-'));
  const root = join(dir, 'root');
  mkdirSync(root);
  mkdirSync(join(dir, 'home'));
  return { dir, root, home: join(dir, 'home'), remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/** The environment of a corvane-mcp child: only a sandboxed home and the service's address. */
export function serverEnv(sandbox, emulator) {
  return {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: sandbox.home,
    XDG_CONFIG_HOME: join(sandbox.home, '.config'),
    CORVANE_BASE_URL: emulator.baseURL,
    CORVANE_API_KEY: emulator.apiKey,
  };
}

/** An SDK client connected to corvane-mcp started with `args`; stderr is collected in .log(). */
export async function connect(sandbox, emulator, args = []) {
  const transport = new StdioClientTransport({
    command: MCP_BIN,
    args,
    env: serverEnv(sandbox, emulator),
    stderr: 'pipe',
  });
  let log = '';
  transport.stderr.on('data', (chunk) => { log += chunk; });
  let negotiated;
  const setVersion = transport.setProtocolVersion?.bind(transport);
  transport.setProtocolVersion = (version) => {
    negotiated = version;
    setVersion?.(version);
  };
  const client = new Client({ name: 'corvane-mcp-test', version: '1.0.0' });
  await client.connect(transport);
  return { client, transport, log: () => log, protocolVersion: () => negotiated };
}

/** Registers node:test hooks that start an emulator and a sandbox before the file's tests and
 * stop them after; returns an object whose .emulator and .sandbox are set meanwhile. */
export function useEmulator(before, after) {
  const shared = {};
  before(async () => {
    shared.emulator = await startEmulator();
    shared.sandbox = makeSandbox();
  });
  after(async () => {
    await shared.emulator.stop();
    shared.sandbox.remove();
  });
  return shared;
}
