// corvane-mcp driven by the MCP TypeScript SDK's client against corvane-emulator: the
// handshake, the tool list and its schemas, every tool called, failures, and the user's choices
// of what is offered.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { LATEST_PROTOCOL_VERSION, ErrorCode, McpError } from '@modelcontextprotocol/sdk/types.js';

import { connect, makeSandbox, startEmulator } from './support.mjs';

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

// Calls a tool that must succeed; returns its structured content.
async function ok(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, false, `${name}: ${JSON.stringify(result.content)}`);
  assert.equal(result.content[0].type, 'text');
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  return result.structuredContent;
}

// Calls a tool that must be refused as a malformed call (JSON-RPC invalid params).
async function invalidParams(client, name, args, pattern) {
  await assert.rejects(client.callTool({ name, arguments: args }), (error) => {
    assert.ok(error instanceof McpError, String(error));
    assert.equal(error.code, ErrorCode.InvalidParams);
    assert.match(error.message, pattern);
    return true;
  });
}

describe('a server with a files root', () => {
  let session;
  const called = new Set();

  before(async () => {
    session = await connect(sandbox, emulator, ['--files-root', sandbox.root]);
    const callTool = session.client.callTool.bind(session.client);
    session.client.callTool = (params, ...rest) => {
      called.add(params.name);
      return callTool(params, ...rest);
    };
  });

  after(async () => {
    await session.client.close();
    assert.ok(!session.log().includes(emulator.apiKey), 'the key never reaches the log');
  });

  test('initialize negotiates the newest revision and names the server', () => {
    assert.equal(session.protocolVersion(), LATEST_PROTOCOL_VERSION);
    assert.equal(session.client.getServerVersion().name, 'corvane-mcp');
    assert.ok(session.client.getServerCapabilities().tools);
    assert.match(session.client.getInstructions(), /list tool/);
  });

  test('ping', async () => {
    assert.deepEqual(await session.client.ping(), {});
  });

  test('tools/list describes every tool with a schema and hints', async () => {
    const { tools } = await session.client.listTools();
    const byName = Object.fromEntries(tools.map((tool) => [tool.name, tool]));
    assert.equal(tools.length, 33);
    for (const resource of ['spaces', 'cases', 'notes', 'procedures', 'agents', 'files', 'users']) {
      assert.ok(byName[`${resource}_list`], resource);
      assert.ok(byName[`${resource}_get`], resource);
    }
    assert.ok(!byName.agents_delete && !byName.files_create && !byName.users_create);
    for (const tool of tools) {
      assert.ok(tool.description.length > 10, tool.name);
      assert.equal(tool.inputSchema.type, 'object', tool.name);
      const read = tool.name.endsWith('_list') || tool.name.endsWith('_get') ||
          tool.name === 'users_me';
      assert.equal(tool.annotations.readOnlyHint, read, tool.name);
      // files_download replaces the file at its path.
      assert.equal(tool.annotations.destructiveHint,
          tool.name.endsWith('_delete') || tool.name === 'files_download', tool.name);
    }
    const list = byName.notes_list.inputSchema;
    assert.deepEqual(Object.keys(list.properties).sort(),
        ['all', 'case_id', 'cursor', 'direction', 'fields', 'limit', 'max_bytes', 'sort', 'space_id',
          'thread_id']);
    assert.deepEqual(list.properties.fields, {
      type: 'array', items: { type: 'string' },
      description: 'return only these top-level members of each record (and id)',
    });
    assert.equal(list.properties.max_bytes.minimum, 1024);
    assert.equal(list.properties.limit.type, 'integer');
    assert.deepEqual(list.properties.sort.enum, ['created_at', 'updated_at']);
    assert.deepEqual(list.properties.direction.enum, ['asc', 'desc']);
    assert.deepEqual(byName.cases_update.inputSchema.required, ['id', 'data']);
    assert.equal(byName.cases_update.inputSchema.properties.data.type, 'object');
    assert.deepEqual(byName.files_upload.inputSchema.required, ['path']);
    assert.deepEqual(byName.files_download.inputSchema.required, ['id', 'path']);
  });

  test('every tool does what its command does', async () => {
    const { client } = session;
    const space = await ok(client, 'spaces_create', { data: { name: 'Demo space' } });
    assert.match(space.id, /^spc_/);
    assert.equal((await ok(client, 'spaces_get', { id: space.id })).name, 'Demo space');
    assert.equal((await ok(client, 'spaces_update', { id: space.id, data: { description: 'd' } }))
        .description, 'd');
    assert.ok((await ok(client, 'spaces_list', { limit: 100 })).data.some((s) => s.id === space.id));

    const fire = await ok(client, 'cases_create',
        { data: { space_id: space.id, title: 'Printer on fire' } });
    const toner = await ok(client, 'cases_create', { data: { space_id: space.id, title: 'Toner low' } });
    const page = await ok(client, 'cases_list', { space_id: space.id, limit: 1 });
    assert.equal(page.data.length, 1);
    assert.equal(page.has_more, true);
    const next = await ok(client, 'cases_list', { space_id: space.id, limit: 1, cursor: page.next_cursor });
    assert.equal(next.data[0].id, toner.id);
    const all = await ok(client, 'cases_list',
        { space_id: space.id, limit: 1, all: true, sort: 'created_at', direction: 'desc' });
    assert.deepEqual(all.data.map((c) => c.title), ['Toner low', 'Printer on fire']);
    assert.equal((await ok(client, 'cases_get', { id: fire.id })).title, 'Printer on fire');
    assert.equal((await ok(client, 'cases_update', { id: fire.id, data: { status: 'resolved' } }))
        .status, 'resolved');
    assert.deepEqual(await ok(client, 'cases_delete', { id: toner.id }), { id: toner.id, deleted: true });

    const note = await ok(client, 'notes_create',
        { data: { space_id: space.id, case_id: fire.id, body: 'Called the fire brigade' } });
    assert.equal((await ok(client, 'notes_list', { case_id: fire.id })).data[0].id, note.id);
    assert.equal((await ok(client, 'notes_get', { id: note.id })).body, 'Called the fire brigade');
    assert.equal((await ok(client, 'notes_update', { id: note.id, data: { body: 'Out' } })).body, 'Out');
    await ok(client, 'notes_delete', { id: note.id });

    const procedure = await ok(client, 'procedures_create',
        { data: { space_id: space.id, name: 'Evacuate', steps: ['walk', 'out'] } });
    assert.deepEqual((await ok(client, 'procedures_get', { id: procedure.id })).steps, ['walk', 'out']);
    assert.equal((await ok(client, 'procedures_list', { space_id: space.id })).data.length, 1);
    await ok(client, 'procedures_update', { id: procedure.id, data: { name: 'Leave' } });
    await ok(client, 'procedures_delete', { id: procedure.id });

    const agent = await ok(client, 'agents_create', { data: { name: 'Triage' } });
    assert.equal((await ok(client, 'agents_get', { id: agent.id })).name, 'Triage');
    assert.equal((await ok(client, 'agents_update', { id: agent.id, data: { status: 'paused' } }))
        .status, 'paused');
    assert.ok((await ok(client, 'agents_list', { all: true })).data.some((a) => a.id === agent.id));

    const bytes = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x00, 0xff, 0x7b, 0x22]);
    writeFileSync(join(sandbox.root, 'report.bin'), bytes);
    const file = await ok(client, 'files_upload', { path: 'report.bin', space_id: space.id });
    assert.equal(file.size, bytes.length);
    assert.equal(file.space_id, space.id);
    assert.equal((await ok(client, 'files_list', { space_id: space.id })).data[0].id, file.id);
    assert.equal((await ok(client, 'files_get', { id: file.id })).name, 'report.bin');
    assert.equal((await ok(client, 'files_update', { id: file.id, data: { name: 'r.bin' } })).name, 'r.bin');
    const copy = join(sandbox.root, 'copy.bin');
    const downloaded = await ok(client, 'files_download', { id: file.id, path: copy });
    assert.deepEqual(downloaded, { id: file.id, path: copy, status: 'downloaded' });
    assert.deepEqual(readFileSync(copy), bytes);
    await ok(client, 'files_delete', { id: file.id });

    const me = await ok(client, 'users_me');
    assert.match(me.id, /^usr_/);
    assert.equal((await ok(client, 'users_get', { id: me.id })).id, me.id);
    assert.ok((await ok(client, 'users_list')).data.some((u) => u.id === me.id));

    await ok(client, 'spaces_delete', { id: space.id });

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name).filter((name) => !called.has(name)), []);
  });

  test('a failing call is a tool result with the error envelope', async () => {
    const result = await session.client.callTool({ name: 'spaces_get', arguments: { id: 'spc_missing' } });
    assert.equal(result.isError, true);
    assert.equal(result.structuredContent.error.status, 404);
    assert.equal(result.structuredContent.error.code, 'not_found');
    assert.match(result.structuredContent.error.message, /spc_missing/);
    assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);

    const invalid = await session.client.callTool({ name: 'cases_create', arguments: { data: { title: 'x' } } });
    assert.equal(invalid.isError, true);
    assert.equal(invalid.structuredContent.error.status, 422);
  });

  test('an unknown tool is a JSON-RPC error and the server goes on', async () => {
    await invalidParams(session.client, 'no_such_tool', {}, /unknown tool: no_such_tool/);
    assert.deepEqual(await session.client.ping(), {});
  });

  test('wrong arguments are a tool result that names the argument', async () => {
    const cases = [
      ['spaces_get', {}, /missing required argument "id"/],
      ['spaces_get', { id: 7 }, /"id" must be a string, not a number/],
      ['spaces_get', { id: null }, /"id" must be a string, not null/],
      ['cases_list', { sort: 'title' }, /"sort" must be one of created_at, updated_at/],
      ['spaces_list', { limit: 'ten' }, /"limit" must be an integer/],
      ['spaces_list', { cursor: null }, /"cursor" must be a string, not null/],
      ['spaces_create', { data: '{"name":"x"}' }, /"data" must be an object/],
      ['spaces_get', { id: 'x', force: true }, /unknown argument "force" for tool spaces_get \(it takes id, fields, max_bytes\)/],
    ];
    for (const [name, args, pattern] of cases) {
      const result = await session.client.callTool({ name, arguments: args });
      assert.equal(result.isError, true, name);
      assert.deepEqual(result.structuredContent.error.status, 0);
      assert.equal(result.structuredContent.error.code, 'invalid_arguments');
      assert.match(result.structuredContent.error.message, pattern);
      assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
    }
  });

  test('paths outside the files root are refused', async () => {
    writeFileSync(join(sandbox.dir, 'secret.txt'), 'secret');
    symlinkSync(join(sandbox.dir, 'secret.txt'), join(sandbox.root, 'escape'));
    symlinkSync(sandbox.dir, join(sandbox.root, 'up'));
    const refusals = [
      ['files_upload', { path: '../secret.txt' }],
      ['files_upload', { path: join(sandbox.dir, 'secret.txt') }],
      ['files_upload', { path: 'escape' }],
      ['files_upload', { path: 'up/secret.txt' }],
      ['files_download', { id: 'fil_x', path: '../stolen.txt' }],
      ['files_download', { id: 'fil_x', path: 'up/stolen.txt' }],
      ['files_download', { id: 'fil_x', path: '/etc/passwd' }],
    ];
    for (const [name, args] of refusals) {
      const result = await session.client.callTool({ name, arguments: args });
      assert.equal(result.isError, true, `${name} ${args.path}`);
      assert.match(result.structuredContent.error.message, /outside the files roots/);
    }
    assert.equal(readFileSync(join(sandbox.dir, 'secret.txt'), 'utf8'), 'secret');
  });

  test('a path with a NUL byte is refused, not cut at it', async () => {
    writeFileSync(join(sandbox.root, 'ok.txt'), 'ok');
    for (const [name, args] of [
      ['files_upload', { path: 'ok.txt\u0000/../../secret.txt' }],
      ['files_download', { id: 'fil_x', path: 'ok.txt\u0000/../x' }],
    ]) {
      const result = await session.client.callTool({ name, arguments: args });
      assert.equal(result.isError, true, name);
      assert.match(result.structuredContent.error.message, /holds a NUL byte/);
    }
    assert.equal(readFileSync(join(sandbox.root, 'ok.txt'), 'utf8'), 'ok');
  });

  test('a file name of up to 255 bytes can be downloaded to', async () => {
    writeFileSync(join(sandbox.root, 'long.bin'), 'long');
    const file = await ok(session.client, 'files_upload', { path: 'long.bin' });
    for (const name of ['l'.repeat(240), 'm'.repeat(255), 'é'.repeat(127) + 'x']) {
      await ok(session.client, 'files_download', { id: file.id, path: name });
      assert.equal(readFileSync(join(sandbox.root, name), 'utf8'), 'long');
    }
    const result = await session.client.callTool(
        { name: 'files_download', arguments: { id: file.id, path: 'n'.repeat(256) } });
    assert.equal(result.isError, true);
    assert.match(result.structuredContent.error.message, /file name too long/);
  });
});

describe('what a killed server left', () => {
  test('the half-written download of a killed server is removed when the next one starts', async () => {
    const left = join(sandbox.root, '.report.bin.tmp-0a1b2c3d');
    writeFileSync(left, 'half of a download');
    writeFileSync(join(sandbox.root, '.report.bin.tmp-'), 'not a temporary file');
    const session = await connect(sandbox, emulator, ['--files-root', sandbox.root]);
    try {
      assert.ok(!existsSync(left));
      assert.ok(existsSync(join(sandbox.root, '.report.bin.tmp-')));
    } finally {
      await session.client.close();
    }
  });
});

describe('the user chooses what is offered', () => {
  test('--read-only offers only read-only tools and refuses the others', async () => {
    const session = await connect(sandbox, emulator, ['--read-only', '--files-root', sandbox.root]);
    try {
      const { tools } = await session.client.listTools();
      assert.ok(tools.length > 0);
      for (const tool of tools) {
        assert.equal(tool.annotations.readOnlyHint, true, tool.name);
      }
      assert.ok(tools.some((tool) => tool.name === 'files_get'));
      await invalidParams(session.client, 'spaces_create', { data: { name: 'x' } }, /not offered/);
      await invalidParams(session.client, 'files_upload', { path: 'x' }, /not offered/);
      await invalidParams(session.client, 'files_download', { id: 'f', path: 'x' }, /not offered/);
      assert.equal((await session.client.callTool({ name: 'spaces_list', arguments: {} })).isError, false);
    } finally {
      await session.client.close();
    }
  });

  test('--toolsets offers only the tools of the named resources', async () => {
    const session = await connect(sandbox, emulator, ['--toolsets', 'spaces,users']);
    try {
      const { tools } = await session.client.listTools();
      assert.deepEqual(tools.map((t) => t.name), ['spaces_list', 'spaces_get', 'spaces_create',
        'spaces_update', 'spaces_delete', 'users_list', 'users_get', 'users_me']);
      await invalidParams(session.client, 'cases_list', {}, /not offered/);
    } finally {
      await session.client.close();
    }
  });

  test('without a files root the file tools are not offered', async () => {
    const session = await connect(sandbox, emulator);
    try {
      const names = (await session.client.listTools()).tools.map((t) => t.name);
      assert.ok(names.includes('files_list'));
      assert.ok(!names.includes('files_upload') && !names.includes('files_download'));
      await invalidParams(session.client, 'files_download', { id: 'fil_x', path: 'x' }, /not offered/);
    } finally {
      await session.client.close();
    }
  });
});
