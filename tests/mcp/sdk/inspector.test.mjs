// corvane-mcp driven by the MCP Inspector's command-line mode (handshake era): the tool list,
// a call, and a wrong argument, each checked against the tool's outputSchema.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import { compileSchemas } from './clients.mjs';
import { MCP_BIN, serverEnv, useEmulator } from './support.mjs';

const run = promisify(execFile);
// The inspector finds its own package.json from the working directory: it runs from its build.
const inspectorBuild = join(dirname(createRequire(import.meta.url)
    .resolve('@modelcontextprotocol/inspector-cli/package.json')), 'build');

const shared = useEmulator(before, after);

async function inspect(...args) {
  const { stdout } = await run(process.execPath, ['index.js', MCP_BIN, ...args],
      { cwd: inspectorBuild, env: { ...serverEnv(shared.sandbox, shared.emulator) } });
  return JSON.parse(stdout);
}

test('the inspector lists the tools and calls them', async () => {
  const { tools } = await inspect('--method', 'tools/list');
  const validators = compileSchemas(tools);
  assert.equal(tools.length, 31);
  const created = await inspect('--method', 'tools/call', '--tool-name', 'spaces_create',
      '--tool-arg', 'data={"name":"Inspected"}');
  assert.equal(created.isError, false, JSON.stringify(created));
  assert.ok(validators.spaces_create(created.structuredContent));
  const page = await inspect('--method', 'tools/call', '--tool-name', 'spaces_list',
      '--tool-arg', 'limit=1', '--tool-arg', 'max_bytes=2048');
  assert.ok(validators.spaces_list(page.structuredContent), JSON.stringify(validators.spaces_list.errors));
  assert.equal(page.structuredContent.data.length, 1);
  const wrong = await inspect('--method', 'tools/call', '--tool-name', 'cases_list',
      '--tool-arg', 'sort=title');
  assert.equal(wrong.isError, true);
  assert.ok(validators.cases_list(wrong.structuredContent));
  assert.match(wrong.structuredContent.error.message, /"sort" must be one of created_at, updated_at/);
});
