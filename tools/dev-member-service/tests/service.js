// Starts the development member service on a free loopback port for one test file.
'use strict';

const { spawn } = require('child_process');
const path = require('path');

async function startService(env) {
  const child = spawn(process.execPath, [path.join(__dirname, '..', 'server.js'), '--port', '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
    env: Object.assign({}, process.env, env || {}),
  });
  const baseUrl = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/listening (127\.0\.0\.1:\d+)/);
      if (m) resolve(`http://${m[1]}`);
    });
    child.on('exit', (code) => reject(new Error(`the service exited (${code})`)));
  });
  const call = async (method, p, body, headers) => {
    const init = { method, headers: Object.assign({}, headers || {}) };
    if (body !== undefined) {
      if (typeof body === 'string' || body instanceof Uint8Array || body instanceof FormData) init.body = body;
      else { init.body = JSON.stringify(body); init.headers['Content-Type'] = 'application/json'; }
    }
    try {
      return await fetch(baseUrl + p, init);
    } catch (e) {
      throw new Error(`${method} ${p}: ${e.message} (${e.cause && (e.cause.code || e.cause.message)})`);
    }
  };
  const json = async (method, p, body, headers) => (await call(method, p, body, headers)).json();
  const service = {
    baseUrl,
    call,
    json,
    control: (method, p, body) => json(method, p, body),
    requests: () => json('GET', '/__control/requests'),
    async signIn() {
      const r = await json('POST', '/member/auth/login', { username: 'demo', password: 'demo123' });
      return { Authorization: `Bearer ${r.data.token}` };
    },
    stop() { child.kill('SIGTERM'); },
  };
  return service;
}

module.exports = { startService };
