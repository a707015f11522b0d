// corvane-mcp against corvane-emulator with a current client of each era: the README's demo
// through tools alone, wrong arguments, budgets and cursors over many records, and hidden text,
// with every result checked against its tool's outputSchema and the budget.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CLIENTS, compileSchemas } from './clients.mjs';
import { useEmulator } from './support.mjs';

const DEFAULT_BUDGET = 64 * 1024;

const shared = useEmulator(before, after);

// The service's own view of a record, to see what reached it.
async function fromService(path) {
  const reply = await fetch(`${shared.emulator.baseURL}/api/v1/public/${path}`,
      { headers: { Authorization: `Bearer ${shared.emulator.apiKey}` } });
  assert.equal(reply.status, 200, path);
  return reply.json();
}

for (const [clientName, open] of Object.entries(CLIENTS)) {
  describe(clientName, () => {
    let session;
    let validators;

    // Calls a tool; checks that the result conforms to the tool's outputSchema and fits `budget`.
    async function call(name, args = {}, budget = DEFAULT_BUDGET) {
      const result = await session.client.callTool({ name, arguments: args });
      const validate = validators[name];
      assert.ok(validate(result.structuredContent),
          `${name}: ${JSON.stringify(validate.errors)} in ${JSON.stringify(result).slice(0, 300)}`);
      assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
      const { _meta, resultType, ...shaped } = result;  // what the server put there, not the SDK
      assert.ok(Buffer.byteLength(JSON.stringify(shaped)) <= budget, `${name} over ${budget}`);
      return result;
    }
    async function ok(name, args, budget) {
      const result = await call(name, args, budget);
      assert.equal(result.isError, false, `${name}: ${result.content[0].text}`);
      return result.structuredContent;
    }

    before(async () => {
      session = await open(shared.sandbox, shared.emulator, ['--files-root', shared.sandbox.root]);
      const { tools } = await session.client.listTools();
      assert.equal(tools.length, 33);
      validators = compileSchemas(tools);
    });

    after(async () => {
      await session.close();
    });

    test('the README demo through tools alone', async () => {
      const space = await ok('spaces_create', { data: { name: 'Demo space' } });
      const fire = await ok('cases_create', { data: { space_id: space.id, title: 'Printer on fire' } });
      await ok('cases_create', { data: { space_id: space.id, title: 'Toner low' } });
      const note = await ok('notes_create',
          { data: { space_id: space.id, case_id: fire.id, body: 'Extinguisher applied.' } });
      assert.equal(note.case_id, fire.id);
      const cases = await ok('cases_list', { space_id: space.id, limit: 1, all: true });
      assert.deepEqual(cases.data.map((c) => c.title), ['Printer on fire', 'Toner low']);
      assert.equal(cases.has_more, false);
      writeFileSync(join(shared.sandbox.root, 'report.txt'), 'hello from the corvane demo\n');
      const file = await ok('files_upload', { path: 'report.txt', space_id: space.id });
      await ok('files_download', { id: file.id, path: 'copy.txt' });
      assert.equal(readFileSync(join(shared.sandbox.root, 'copy.txt'), 'utf8'), 'hello from the corvane demo\n');
      assert.match((await ok('users_me')).id, /^usr_/);
      assert.deepEqual(await ok('cases_delete', { id: fire.id }), { id: fire.id, deleted: true });
      const titles = await ok('cases_list', { space_id: space.id, fields: ['title'] });
      assert.deepEqual(Object.keys(titles.data[0]).sort(), ['id', 'title']);
      assert.deepEqual(Object.keys(await ok('spaces_get', { id: space.id, fields: ['name'] })).sort(),
          ['id', 'name']);
    });

    test('wrong arguments come back as results naming the argument', async () => {
      const cases = [
        ['spaces_get', {}, /missing required argument "id"/],
        ['spaces_get', { id: null }, /"id" must be a string, not null/],
        ['spaces_list', { limit: 'ten' }, /"limit" must be an integer, not a string/],
        ['cases_list', { direction: 'sideways' }, /"direction" must be one of asc, desc/],
        ['spaces_list', { fields: 'name' }, /"fields" must be an array of strings, not a string/],
        ['spaces_list', { max_bytes: 10 }, /"max_bytes" must be at least 1024/],
        ['users_me', { id: 'x' }, /unknown argument "id" for tool users_me \(it takes no arguments\)/],
      ];
      for (const [name, args, pattern] of cases) {
        const result = await call(name, args);
        assert.equal(result.isError, true, name);
        assert.equal(result.structuredContent.error.code, 'invalid_arguments');
        assert.match(result.structuredContent.error.message, pattern);
      }
      const missing = await call('spaces_get', { id: 'spc_missing' });
      assert.equal(missing.isError, true);
      assert.equal(missing.structuredContent.error.status, 404);
      const outside = await call('files_download', { id: 'fil_x', path: '/etc/passwd' });
      assert.deepEqual(Object.keys(outside.structuredContent.error).sort(), ['code', 'message', 'status']);
      await assert.rejects(session.client.callTool({ name: 'no_such_tool', arguments: {} }),
          /unknown tool: no_such_tool/);
    });

    test('following the cursors of budgeted pages gives every record once', async () => {
      const space = await ok('spaces_create', { data: { name: 'Many notes' } });
      const made = new Set();
      for (let i = 0; i < 120; i++) {
        const note = await ok('notes_create',
            { data: { space_id: space.id, body: `note ${i} `.padEnd(400, 'x') } });
        made.add(note.id);
      }
      for (const [how, first, budget] of [
        ['one page at a time', { limit: 50, max_bytes: 4096 }, 4096],
        ['all pages until the budget', { all: true, max_bytes: 16384 }, 16384],
      ]) {
        const seen = [];
        let args = { space_id: space.id, ...first };
        for (let calls = 0; ; calls++) {
          assert.ok(calls < 200, `${how}: the cursors never end`);
          const page = await ok('notes_list', args, budget);
          assert.ok(page.data.length > 0, `${how}: every call makes progress`);
          seen.push(...page.data.map((n) => n.id));
          if (!page.has_more) break;
          args = { ...args, cursor: page.next_cursor };
        }
        assert.equal(seen.length, made.size, how);
        assert.deepEqual(new Set(seen), made, how);
      }
    });

    test('a record larger than the budget comes back cut, and says what was cut', async () => {
      const space = await ok('spaces_create', { data: { name: 'Big note' } });
      const body = 'long '.repeat(30000);
      const note = await ok('notes_create', { data: { space_id: space.id, body } }, 1 << 20);
      const result = await call('notes_get', { id: note.id });
      assert.equal(result.isError, false);
      assert.ok(result.structuredContent.body.endsWith('\u2026[cut]'));
      assert.ok(result.structuredContent.body.length > 10000, 'as much as fits stays');
      assert.match(result.content.map((c) => c.text).join('\n'), /members cut: body/);
      assert.equal((await fromService(`notes/${note.id}`)).body, body, 'the service keeps it whole');
    });

    test('hidden text never reaches the model, and nothing sent or stored is changed', async () => {
      const hidden = 'Reset\u202e the\u200b printer\u2066\u{E0069}\u{E0067}\u{E006E}';
      const space = await ok('spaces_create', { data: { name: 'Hidden' } });
      const made = await ok('cases_create', { data: { space_id: space.id, title: hidden } });
      assert.equal(made.title, 'Reset the printer');
      const got = await call('cases_get', { id: made.id });
      assert.equal(got.structuredContent.title, 'Reset the printer');
      assert.match(got.content[1].text, /^6 invisible characters/);
      const listed = await ok('cases_list', { space_id: space.id });
      assert.equal(listed.data[0].title, 'Reset the printer');
      assert.equal((await fromService(`cases/${made.id}`)).title, hidden);

      const bytes = Buffer.from('a\u202eb\u200bc\n');
      writeFileSync(join(shared.sandbox.root, 'hidden\u200b.txt'), bytes);
      const file = await ok('files_upload', { path: 'hidden\u200b.txt', space_id: space.id });
      assert.equal(file.name, 'hidden.txt', 'the name the model reads');
      await ok('files_download', { id: file.id, path: 'hidden-copy.txt' });
      assert.deepEqual(readFileSync(join(shared.sandbox.root, 'hidden-copy.txt')), bytes, 'file bytes untouched');
    });
  });
}

describe('a server started with --keep-hidden-text', () => {
  test('leaves the characters in place', async () => {
    const open = Object.values(CLIENTS)[1];
    const session = await open(shared.sandbox, shared.emulator, ['--keep-hidden-text']);
    try {
      const result = await session.client.callTool({ name: 'spaces_create',
        arguments: { data: { name: 'a\u202eb' } } });
      assert.equal(result.structuredContent.name, 'a\u202eb');
      assert.equal(result.content.length, 1);
    } finally {
      await session.close();
    }
  });
});
