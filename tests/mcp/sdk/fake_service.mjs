// A fake Corvane service for the tests of calls in flight: it holds list replies back until the
// test lets them go, streams file bytes slowly (a 1 GiB one that never ends on its own), walks
// pages at a pace, and answers from a script of statuses to count the attempts of a retried call.
import { createServer } from 'node:http';

const API = '/api/v1/public';
export const BIG_SIZE = 1 << 30;
export const SMALL_SIZE = 2 << 20;

/** Starts the service on a free port; resolves to the state the tests steer and read. */
export function startFakeService() {
  const service = {
    apiKey: 'cv_test_inflight_key',
    attempts: {},             // requests by "METHOD path"
    held: null,               // a promise list replies wait for, when set
    pages: 1,                 // pages of a list
    pageDelayMs: 0,
    script: [],               // statuses users/me and POST spaces answer with, one per request
    bigOpened: null,          // resolved when the 1 GiB download starts
    bigClosed: null,          // resolved when its connection ends
  };
  let release = () => {};
  service.hold = () => { service.held = new Promise((resolve) => { release = resolve; }); };
  service.release = () => { release(); service.held = null; };
  let opened;
  let closed;
  service.bigOpened = new Promise((resolve) => { opened = resolve; });
  service.bigClosed = new Promise((resolve) => { closed = resolve; });

  const json = (res, status, body) => {
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(body));
  };
  const scripted = (res, ok) => {
    const status = service.script.length > 0 ? service.script.shift() : 200;
    if (status === 200) return json(res, 200, ok);
    return json(res, status, { error: { code: 'unavailable', message: `status ${status}` } });
  };
  const stream = (res, size, chunk, everyMs) => {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': size });
    let sent = 0;
    const timer = setInterval(() => {
      const n = Math.min(chunk, size - sent);
      res.write(Buffer.alloc(n, 'x'));
      sent += n;
      if (sent >= size) {
        clearInterval(timer);
        res.end();
      }
    }, everyMs);
    res.on('close', () => clearInterval(timer));
  };

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x');
    const key = `${req.method} ${url.pathname}`;
    service.attempts[key] = (service.attempts[key] ?? 0) + 1;
    if (url.pathname === '/blob/big') {
      opened();
      res.on('close', closed);
      return stream(res, BIG_SIZE, 64 << 10, 20);
    }
    if (url.pathname === '/blob/small') return stream(res, SMALL_SIZE, 128 << 10, 100);
    if (req.headers.authorization !== `Bearer ${service.apiKey}`) {
      return json(res, 401, { error: { code: 'unauthorized', message: 'no' } });
    }
    if (key === `GET ${API}/spaces`) {
      if (service.held) await service.held;
      const page = Number(url.searchParams.get('cursor') ?? '1');
      if (service.pageDelayMs) await new Promise((r) => setTimeout(r, service.pageDelayMs));
      const more = page < service.pages;
      return json(res, 200, { data: [{ id: `spc_${page}a` }, { id: `spc_${page}b` }],
        has_more: more, next_cursor: more ? String(page + 1) : null });
    }
    const file = url.pathname.match(new RegExp(`^${API}/files/(big|small)$`));
    if (req.method === 'GET' && file) {
      return json(res, 200, { id: file[1], download_url: `${service.baseURL}/blob/${file[1]}` });
    }
    if (key === `GET ${API}/users/me`) return scripted(res, { id: 'usr_1' });
    if (key === `POST ${API}/spaces`) return scripted(res, { id: 'spc_new' });
    return json(res, 404, { error: { code: 'not_found', message: key } });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      service.baseURL = `http://127.0.0.1:${server.address().port}`;
      service.stop = () => {
        service.release();
        server.closeAllConnections();
        return new Promise((done) => server.close(done));
      };
      resolve(service);
    });
  });
}
