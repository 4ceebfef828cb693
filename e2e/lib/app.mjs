// Starts WebKitWebDriver and, through it, the real application with --automation in a throw-away home.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { WebDriver, waitFor } from './webdriver.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export function appBinary() {
  const candidates = [process.env.LUMETRA_APP, path.join(root, 'build/dev/lumetra'), path.join(root, 'build/host/lumetra')];
  for (const c of candidates) if (c && fs.existsSync(c)) return c;
  throw new Error('the application is not built (set LUMETRA_APP)');
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

// `home` starts the application on that home and keeps it at stop() (for restarts); without it a
// fresh home is made and removed.
export async function startApp({ settings, recordExit = false, env: extraEnv = {}, capabilities = {}, home: givenHome } = {}) {
  const home = givenHome ?? fs.mkdtempSync(path.join(os.tmpdir(), 'lumetra-e2e-'));
  const env = {
    ...process.env,
    HOME: home,
    LUMETRA_TEST_HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.xdg-config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    ...extraEnv,
  };
  if (settings) {
    fs.mkdirSync(path.join(home, '.config/Lumetra'), { recursive: true });
    fs.writeFileSync(path.join(home, '.config/Lumetra/settings.json'), JSON.stringify(settings));
  }
  const exitFile = path.join(home, 'exit-code');
  env.LUMETRA_E2E_APP = appBinary();
  env.LUMETRA_E2E_EXIT_FILE = exitFile;
  const port = await freePort();
  const driverLog = fs.openSync(path.join(home, 'driver.log'), 'w');
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', driverLog, driverLog],
  });
  const wd = new WebDriver(`http://127.0.0.1:${port}`);
  try {
    await waitFor(() => wd.request('GET', '/status').then(() => true), { timeout: 10000 });
    const binary = recordExit ? path.join(root, 'e2e/lib/record-exit.sh') : appBinary();
    await wd.newSession({ 'webkitgtk:browserOptions': { binary, args: ['--automation'] }, ...capabilities });
    await waitFor(async () => (await wd.url()).startsWith('app://localhost/'));
    await waitFor(() => wd.execute('return document.readyState === "complete" && !!window.__LUMETRA__'));
  } catch (error) {
    // A start that failed leaves no driver (and with it no application) behind: the file then fails
    // instead of waiting for ever on the processes it can no longer stop.
    driver.kill('SIGKILL');
    throw error;
  }
  return {
    wd,
    home,
    exitCode() {
      return fs.existsSync(exitFile) ? Number(fs.readFileSync(exitFile, 'utf8').trim()) : null;
    },
    log() {
      const file = path.join(home, '.config/Lumetra/logs/Lumetra.log');
      return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
    },
    async stop() {
      await wd.deleteSession();
      driver.kill('SIGTERM');
      await new Promise((r) => (driver.exitCode !== null ? r() : driver.on('exit', r)));
      if (givenHome) return;
      // Web processes may still be writing their caches for a while after the driver ends; waiting
      // them out here cost every stop seconds, so a late removal runs on its own.
      try {
        fs.rmSync(home, { recursive: true, force: true, maxRetries: 2, retryDelay: 100 });
      } catch {
        spawn('sh', ['-c', 'sleep 10; rm -rf -- "$1"', 'sh', home], { detached: true, stdio: 'ignore' }).unref();
      }
    },
  };
}

/** A file of `/proc/<pid>/`, or "" once the process has ended (or is not ours to read). */
export function procFile(pid, file) {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, 'latin1');
  } catch {
    return '';
  }
}

/** The pids of the running processes that `keep(pid, comm)` accepts. */
export function listProcesses(keep) {
  return fs.readdirSync('/proc').filter((pid) => {
    if (!/^\d+$/.test(pid)) return false;
    const comm = procFile(pid, 'comm').trim();
    return comm !== '' && keep(pid, comm);
  });
}

/**
 * The pids of the processes started for an application's home (each inherits the home in its
 * environment) whose command name `wanted` accepts.
 */
export function homeProcesses(home, wanted = () => true) {
  const mark = `LUMETRA_TEST_HOME=${home}\0`;
  return listProcesses((pid, comm) => wanted(comm) && `${procFile(pid, 'environ')}\0`.includes(mark));
}

// A screenshot of the current window, written only when LUMETRA_E2E_SHOTS names a folder.
export async function saveShot(wd, name) {
  const folder = process.env.LUMETRA_E2E_SHOTS;
  if (folder) fs.writeFileSync(path.join(folder, name), Buffer.from(await wd.screenshot(), 'base64'));
}

export async function invoke(wd, cmd, args = {}) {
  return wd.run('return await window.__LUMETRA__.invoke(args[0], args[1]);', [cmd, args]);
}

// The development member service on a free loopback port; stop() ends it.
export async function startDevService() {
  const server = spawn(process.execPath, [path.join(root, 'tools/dev-member-service/server.js'), '--port', '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const baseUrl = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/listening (127\.0\.0\.1:\d+)/);
      if (m) resolve(`http://${m[1]}`);
    });
    server.on('exit', (code) => reject(new Error(`the development member service exited (${code})`)));
  });
  return {
    baseUrl,
    async requests() {
      return (await fetch(`${baseUrl}/__control/requests`)).json();
    },
    // A JSON request to the service's test controls (/__control/…, /__dev/…), answered as JSON.
    async control(method, route, body) {
      const res = await fetch(`${baseUrl}${route}`, {
        method,
        headers: { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      return res.json();
    },
    stop() {
      server.kill('SIGTERM');
    },
  };
}
