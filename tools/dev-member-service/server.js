#!/usr/bin/env node
// Development member service: speaks the member service's HTTP interface as the client sees it,
// keeps its state in memory, can be scripted per test and records the requests it saw.
//
//   node server.js [--port N]     (default 8081; 0 picks a free port)
// The first stdout line is "listening 127.0.0.1:PORT".
//
// Route modules: every routes/*.js file exports `function register(app)` and calls
//   app.route(method, pattern, handler)
// `pattern` is a path such as "/pay/wechat/queryPayOrder/:orderNo" (":name" captures one segment,
// a trailing "*" matches any rest). `handler(ctx)` may be async; ctx has:
//   ctx.req, ctx.res, ctx.method, ctx.path, ctx.query (URLSearchParams), ctx.params, ctx.body (the bytes,
//   a Buffer), ctx.bodyText (the bytes read as UTF-8), ctx.json (parsed body or undefined), ctx.parts
//   (multipart bodies: [{name, fileName, type, size, data (Buffer), text (fields without a file name)}],
//   in order; null for other bodies), ctx.token (bearer token or null), ctx.state (shared state),
//   ctx.ok(data, msg) (envelope {code:200,msg,data}), ctx.fail(code, msg), ctx.send(status, body, headers),
//   ctx.member() (the signed-in member of the token, or null after answering an envelope 401).
// A module may also export `initialState(state)` to add its defaults to the shared state; it runs at
// start-up and after POST /__control/reset.
//
// Control paths (not recorded):
//   POST /__control/script   {rules:[{method?, path?, pathPrefix?, times? (default 1, 0 = always),
//                             status?, body? (text or JSON), headers?, delayMs?, drop?}]}
//   POST /__control/reset    state, scripts and the request record back to the start
//   POST /__control/state    {key: value, ...} merged into the state
//   GET  /__control/state    the state
//   GET  /__control/requests [{at (ms), method, path, headers: [[name, value], ...], size, body}]: `body`
//                            is the bytes read as UTF-8, left out above 1 MiB; a multipart request also
//                            has `parts` [{name, fileName, type, size, sha256, text?}] in order
//   POST /__control/sse/send {text}  raw text written to every open event stream
//   POST /__control/sse/close        closes every open event stream
//   GET  /__control/sse      {open, total}
// The task paths and how a test scripts them: routes/task.js.
'use strict';

const http = require('http');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { parseMultipart } = require('./multipart');

const routes = [];
const modules = [];
let state = {};
let scripts = [];
let seen = [];

const app = {
  route(method, pattern, handler) {
    const parts = pattern.split('/').filter((p) => p.length > 0);
    routes.push({ method: method.toUpperCase(), parts, handler });
  },
  get state() { return state; },
};

function resetState() {
  state = {};
  for (const m of modules) if (typeof m.initialState === 'function') m.initialState(state);
}

for (const file of fs.readdirSync(path.join(__dirname, 'routes')).sort()) {
  if (!file.endsWith('.js')) continue;
  const mod = require(path.join(__dirname, 'routes', file));
  const register = typeof mod === 'function' ? mod : mod.register;
  modules.push(mod);
  if (typeof register === 'function') register(app);
}
resetState();

function matchRoute(method, pathname) {
  const segs = pathname.split('/').filter((p) => p.length > 0);
  for (const r of routes) {
    if (r.method !== method) continue;
    const params = {};
    let ok = true;
    let i = 0;
    for (; i < r.parts.length; i++) {
      const p = r.parts[i];
      if (p === '*') { params.rest = segs.slice(i).join('/'); i = segs.length; break; }
      if (i >= segs.length) { ok = false; break; }
      if (p.startsWith(':')) params[p.slice(1)] = decodeURIComponent(segs[i]);
      else if (p !== segs[i]) { ok = false; break; }
    }
    if (ok && (i === segs.length || r.parts[r.parts.length - 1] === '*')) return { route: r, params };
  }
  return null;
}

function cors(res) {
  res.setHeader('Access-Control-Allow-Origin', '*');
  res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, DELETE, OPTIONS');
  res.setHeader('Access-Control-Allow-Headers',
    'Content-Type, Accept, Authorization, X-Region, Lumetra-Client-Version, User-Agent, Range');
  res.setHeader('Access-Control-Max-Age', '600');
}

function sendRaw(res, status, body, headers) {
  if (res.writableEnded) return;
  const text = typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body);
  const h = Object.assign({ 'Content-Type': 'application/json; charset=utf-8' }, headers || {});
  res.writeHead(status, h);
  res.end(text);
}

// Bodies above this are recorded by size (and parts) only: uploads can be tens of MiB.
const RECORDED_BODY_LIMIT = 1 << 20;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const sseClients = new Set();
let sseTotal = 0;
app.sse = {
  add(res) { sseClients.add(res); sseTotal++; res.on('close', () => sseClients.delete(res)); },
  broadcast(text) { for (const c of sseClients) c.write(text); },
};

function findScript(method, pathname) {
  for (let i = 0; i < scripts.length; i++) {
    const s = scripts[i];
    if (s.method && s.method.toUpperCase() !== method) continue;
    if (s.path && s.path !== pathname) continue;
    if (s.pathPrefix && !pathname.startsWith(s.pathPrefix)) continue;
    const times = s.times === undefined ? 1 : s.times;
    if (times > 0) {
      if (times === 1) scripts.splice(i, 1); else s.times = times - 1;
    }
    return s;
  }
  return null;
}

async function control(ctx) {
  const { method, path: p, res } = ctx;
  if (method === 'POST' && p === '/__control/script') {
    const rules = (ctx.json && ctx.json.rules) || [];
    scripts.push(...rules);
    return sendRaw(res, 200, { ok: true, pending: scripts.length });
  }
  if (method === 'POST' && p === '/__control/reset') {
    scripts = []; seen = []; resetState();
    for (const c of sseClients) c.destroy();
    return sendRaw(res, 200, { ok: true });
  }
  if (method === 'POST' && p === '/__control/state') {
    Object.assign(state, ctx.json || {});
    return sendRaw(res, 200, { ok: true });
  }
  if (method === 'GET' && p === '/__control/state') return sendRaw(res, 200, state);
  if (method === 'GET' && p === '/__control/requests') return sendRaw(res, 200, seen);
  if (method === 'POST' && p === '/__control/sse/send') {
    app.sse.broadcast((ctx.json && ctx.json.text) || '');
    return sendRaw(res, 200, { ok: true, open: sseClients.size });
  }
  if (method === 'POST' && p === '/__control/sse/close') {
    for (const c of sseClients) c.end();
    return sendRaw(res, 200, { ok: true });
  }
  if (method === 'GET' && p === '/__control/sse') return sendRaw(res, 200, { open: sseClients.size, total: sseTotal });
  return sendRaw(res, 404, { error: 'unknown control path' });
}

function bearer(req) {
  const h = req.headers['authorization'];
  if (!h || !h.startsWith('Bearer ')) return null;
  return h.slice(7);
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', async () => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const body = Buffer.concat(chunks);
    const parts = parseMultipart(body, req.headers['content-type']);
    const bodyText = parts ? '' : body.toString('utf8');
    let json;
    try { json = bodyText.length ? JSON.parse(bodyText) : undefined; } catch (_) { json = undefined; }
    const ctx = {
      req, res, method: req.method, path: url.pathname, query: url.searchParams, params: {}, body, bodyText, json, parts,
      token: bearer(req), state,
      send: (status, body, headers) => sendRaw(res, status, body, headers),
      ok: (data, msg) => sendRaw(res, 200, { code: 200, msg: msg === undefined ? 'success' : msg, data }),
      fail: (code, msg) => sendRaw(res, 200, { code, msg, data: null }),
    };
    ctx.member = () => {
      const m = ctx.token && state.sessions && state.sessions[ctx.token.trim()];
      if (!m) { ctx.fail(401, 'token 无效'); return null; }
      return state.members[m];
    };
    cors(res);
    if (url.pathname.startsWith('/__control/')) return control(ctx);
    if (req.method === 'OPTIONS') { res.writeHead(204); return res.end(); }
    const record = { at: Date.now(), method: req.method, path: req.url, headers: pairs(req.rawHeaders), size: body.length };
    if (body.length <= RECORDED_BODY_LIMIT) record.body = parts ? body.toString('utf8') : bodyText;
    if (parts) record.parts = parts.map(describePart);
    seen.push(record);

    const script = findScript(req.method, url.pathname);
    if (script) {
      if (script.delayMs) await sleep(script.delayMs);
      if (script.drop) return req.socket.destroy();
      if (script.status !== undefined || script.body !== undefined) {
        return sendRaw(res, script.status || 200, script.body === undefined ? '' : script.body, script.headers);
      }
    }
    const m = matchRoute(req.method, url.pathname);
    if (!m) return sendRaw(res, 404, { code: 404, msg: 'Not Found: ' + url.pathname, data: null });
    ctx.params = m.params;
    try {
      await m.route.handler(ctx);
    } catch (e) {
      sendRaw(res, 500, { code: 500, msg: String(e && e.stack || e), data: null });
    }
  });
});

function describePart(p) {
  const out = { name: p.name, fileName: p.fileName, type: p.type, size: p.size,
    sha256: crypto.createHash('sha256').update(p.data).digest('hex') };
  if (p.text !== undefined) out.text = p.text;
  return out;
}

function pairs(raw) {
  const out = [];
  for (let i = 0; i + 1 < raw.length; i += 2) out.push([raw[i], raw[i + 1]]);
  return out;
}

const argv = process.argv.slice(2);
let port = 8081;
const pi = argv.indexOf('--port');
if (pi >= 0 && argv[pi + 1] !== undefined) port = Number(argv[pi + 1]);
// Idle kept-alive connections are left for the client to close: a server that closes them on a
// timer races a client about to reuse one (a busy machine turns that into EPIPE or a reset).
server.keepAliveTimeout = 0;
server.listen(port, '127.0.0.1', () => {
  process.stdout.write(`listening 127.0.0.1:${server.address().port}\n`);
});
process.on('SIGTERM', () => process.exit(0));
