// The object store: the media-tool manifest at /lumetra/version.json and zip archives of stub tools
// (shell scripts that answer "-version") that are built here on request.
//
// state.objectStore (replace it as a whole through POST /__control/state):
//   version          the manifest's own version label
//   toolVersion      the ffmpeg entry's version for every platform
//   kind             archive content: "stub" (one folder with ffmpeg, ffprobe, doc/README.txt),
//                    "flat" (the tools at the top), "noprobe" (no ffprobe), "failing" (tools exit 1),
//                    "notzip" (not a zip file at all)
//   checksum         true: sha256_mac_intel and sha256_win carry the archive's hash; "wrong": a bad one;
//                    false: no checksum keys
//   padBytes         size of an extra stored file doc/padding.bin (for progress)
//   noLength         answer the archive without a Content-Length (chunked)
//   stallAfterBytes  send this many bytes of the archive, then nothing more (the connection stays open)
//   dropAfterBytes   send this many bytes, then close the connection
//   manifest         a whole manifest object to serve instead of the built one
'use strict';

const zlib = require('zlib');
const crypto = require('crypto');

function initialState(state) {
  state.objectStore = {
    version: '1',
    toolVersion: '6.1',
    kind: 'stub',
    checksum: true,
    padBytes: 0,
    noLength: false,
    stallAfterBytes: null,
    dropAfterBytes: null,
    manifest: null,
  };
}

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (let i = 0; i < buf.length; i++) c = CRC_TABLE[(c ^ buf[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// entries: [{name, data (Buffer, absent for a folder), store (no compression), mode}]
function buildZip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const e of entries) {
    const name = Buffer.from(e.name, 'utf8');
    const data = e.data || Buffer.alloc(0);
    const deflate = !e.store && data.length > 0;
    const body = deflate ? zlib.deflateRawSync(data) : data;
    const crc = crc32(data);
    const method = deflate ? 8 : 0;
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // UTF-8 names
    local.writeUInt16LE(method, 8);
    local.writeUInt32LE(0x00210000, 10);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(body.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(name.length, 26);
    local.writeUInt16LE(0, 28);
    locals.push(local, name, body);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(0x0314, 4); // made by Unix
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(method, 10);
    central.writeUInt32LE(0x00210000, 12);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(body.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt16LE(0, 30);
    central.writeUInt16LE(0, 32);
    central.writeUInt16LE(0, 34);
    central.writeUInt16LE(0, 36);
    const mode = e.mode !== undefined ? e.mode : e.data ? 0o100644 : 0o040755;
    central.writeUInt32LE(((mode << 16) | (e.data ? 0 : 0x10)) >>> 0, 38);
    central.writeUInt32LE(offset, 42);
    centrals.push(central, name);
    offset += local.length + name.length + body.length;
  }
  const cd = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(cd.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, cd, end]);
}

function script(name, version, ok) {
  const body = ok
    ? `#!/bin/sh\necho "${name} version ${version}-stub"\nexit 0\n`
    : `#!/bin/sh\necho "${name} is broken" >&2\nexit 1\n`;
  return Buffer.from(body, 'utf8');
}

function archiveFor(store, kind) {
  if (kind === 'notzip') return Buffer.from('this is not a zip archive\n', 'utf8');
  const v = store.toolVersion;
  const ok = kind !== 'failing';
  const top = kind === 'flat' ? '' : `ffmpeg-${v}/`;
  const entries = [];
  if (top) entries.push({ name: top });
  entries.push({ name: `${top}ffmpeg`, data: script('ffmpeg', v, ok) });
  if (kind !== 'noprobe') entries.push({ name: `${top}ffprobe`, data: script('ffprobe', v, ok) });
  entries.push({ name: `${top}doc/` });
  entries.push({ name: `${top}doc/README.txt`, data: Buffer.from(`stub ffmpeg ${v}\n`, 'utf8') });
  if (store.padBytes > 0) {
    const pad = Buffer.alloc(store.padBytes);
    for (let i = 0; i < pad.length; i++) pad[i] = (i * 31 + 7) & 0xff;
    entries.push({ name: `${top}doc/padding.bin`, data: pad, store: true });
  }
  return buildZip(entries);
}

function baseUrl(ctx) {
  return `http://${ctx.req.headers.host || '127.0.0.1'}`;
}

function buildManifest(ctx) {
  const store = ctx.state.objectStore;
  if (store.manifest) return store.manifest;
  const base = baseUrl(ctx);
  const kind = store.kind;
  const entry = {
    version_mac: '',
    url_mac: '',
    version_mac_intel: store.toolVersion,
    url_mac_intel: `${base}/lumetra/ffmpeg/${store.toolVersion}/ffmpeg-mac-intel-${kind}.zip`,
    version_win: store.toolVersion,
    url_win: `${base}/lumetra/ffmpeg/${store.toolVersion}/ffmpeg-win-${kind}.zip`,
  };
  if (store.checksum) {
    const hash = store.checksum === 'wrong'
      ? '0'.repeat(64)
      : crypto.createHash('sha256').update(archiveFor(store, kind)).digest('hex');
    entry.sha256_mac_intel = hash;
    entry.sha256_win = hash;
  }
  return { version: store.version, tools: { ffmpeg: entry } };
}

function register(app) {
  app.route('GET', '/lumetra/version.json', (ctx) => ctx.send(200, buildManifest(ctx)));

  app.route('GET', '/lumetra/ffmpeg/:version/:file', (ctx) => {
    const store = ctx.state.objectStore;
    const m = /^ffmpeg-(mac-intel|win)-(\w+)\.zip$/.exec(ctx.params.file);
    if (!m) return ctx.send(404, 'no such object', { 'Content-Type': 'text/plain' });
    const bytes = archiveFor(store, m[2]);
    const res = ctx.res;
    const headers = { 'Content-Type': 'application/zip' };
    if (!store.noLength) headers['Content-Length'] = String(bytes.length);
    res.writeHead(200, headers);
    const cut = store.stallAfterBytes ?? store.dropAfterBytes;
    if (cut === null || cut === undefined) return res.end(bytes);
    res.write(bytes.subarray(0, cut));
    if (store.dropAfterBytes !== null && store.dropAfterBytes !== undefined) {
      setTimeout(() => ctx.req.socket.destroy(), 50);
    }
    // A stall: nothing more is sent; the client gives up by itself.
  });
}

module.exports = { register, initialState };
