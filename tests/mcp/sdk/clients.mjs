// The MCP clients the cross-era tests drive corvane-mcp with, and the schema checks they share:
// the handshake-era SDK client, the stateless-era client in each of its modes, and ajv for
// every schema a tool declares.
import { join } from 'node:path';

import Ajv from 'ajv';
import Ajv2020 from 'ajv/dist/2020.js';
import { Client as StatelessClient } from '@modelcontextprotocol/client';
import { StdioClientTransport as StatelessStdio } from '@modelcontextprotocol/client/stdio';

import { MCP_BIN, connect, serverEnv } from './support.mjs';

/** The clients, by name: each connect(sandbox, emulator, args) resolves to {client, close()}. */
export const CLIENTS = {
  'handshake SDK client (2025-11-25)': async (sandbox, emulator, args) => {
    const session = await connect(sandbox, emulator, args);
    return { client: session.client, close: () => session.client.close() };
  },
  'stateless client, auto (probes with server/discover)': (sandbox, emulator, args) =>
    statelessClient(sandbox, emulator, args, 'auto'),
  'stateless client, pinned to 2026-07-28': (sandbox, emulator, args) =>
    statelessClient(sandbox, emulator, args, { pin: '2026-07-28' }),
  'stateless client in its legacy mode (initialize)': (sandbox, emulator, args) =>
    statelessClient(sandbox, emulator, args, 'legacy'),
};

async function statelessClient(sandbox, emulator, args, mode) {
  const transport = new StatelessStdio({
    command: MCP_BIN,
    args,
    env: serverEnv(sandbox, emulator),
    stderr: 'ignore',
  });
  const client = new StatelessClient({ name: 'corvane-mcp-test', version: '1.0.0' },
      { versionNegotiation: { mode } });
  await client.connect(transport);
  return { client, close: () => client.close() };
}

// Both drafts the revisions name: draft-07 (2025-06-18) and 2020-12 (2025-11-25, 2026-07-28).
const DRAFTS = { 'draft-07': new Ajv({ strict: true }), '2020-12': new Ajv2020({ strict: true }) };

/** Compiles every input and output schema of `tools` in both drafts; returns the output
 * validators (2020-12) by tool name. Throws on a schema either draft refuses. */
export function compileSchemas(tools) {
  const validators = {};
  for (const tool of tools) {
    for (const [draft, ajv] of Object.entries(DRAFTS)) {
      for (const kind of ['inputSchema', 'outputSchema']) {
        try {
          const validate = ajv.compile(tool[kind]);
          if (kind === 'outputSchema' && draft === '2020-12') validators[tool.name] = validate;
        } catch (error) {
          throw new Error(`${tool.name} ${kind} in ${draft}: ${error.message}`);
        }
      }
    }
  }
  return validators;
}

