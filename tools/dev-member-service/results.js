// Task results made locally with ffmpeg's lavfi sources. Files are cached on disk by their
// parameters, so repeated runs and concurrent tasks with the same parameters share one file.
//
// The cache folder is LUMETRA_DEV_SERVICE_CACHE, else "lumetra-dev-member-service" in the system's
// temporary folder.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFile } = require('child_process');

const cacheDir = process.env.LUMETRA_DEV_SERVICE_CACHE || path.join(os.tmpdir(), 'lumetra-dev-member-service');
const pending = new Map();

// Eight clearly different hues, picked by a text so that different prompts give different pictures.
const COLORS = ['0x3b82f6', '0xef4444', '0x22c55e', '0xf59e0b', '0x8b5cf6', '0x14b8a6', '0xec4899', '0x64748b'];
const colorFor = (text) => COLORS[crypto.createHash('sha1').update(String(text || '')).digest()[0] % COLORS.length];

function ffmpeg(args) {
  return new Promise((resolve, reject) => {
    execFile('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', ...args], { maxBuffer: 1 << 20 },
      (err, _stdout, stderr) => (err ? reject(new Error(`ffmpeg failed: ${String(stderr || err.message).trim()}`)) : resolve()));
  });
}

function hasAudio(file) {
  return new Promise((resolve) => {
    execFile('ffprobe', ['-v', 'error', '-select_streams', 'a', '-show_entries', 'stream=index', '-of', 'csv=p=0', file],
      (err, stdout) => resolve(!err && String(stdout).trim().length > 0));
  });
}

// Makes (once) the file for `params` with `make(tmpPath)` and answers {id, file}. The id is the
// file's cache name; concurrent callers with equal parameters wait for the same run.
function cached(params, ext, make) {
  const id = `${crypto.createHash('sha256').update(JSON.stringify(params)).digest('hex').slice(0, 24)}.${ext}`;
  const file = path.join(cacheDir, id);
  if (fs.existsSync(file)) return Promise.resolve({ id, file });
  if (pending.has(id)) return pending.get(id);
  const run = (async () => {
    fs.mkdirSync(cacheDir, { recursive: true });
    const tmp = path.join(cacheDir, `.${id}.${process.pid}.${Date.now()}.tmp.${ext}`);
    try {
      await make(tmp);
      fs.renameSync(tmp, file);
    } finally {
      fs.rmSync(tmp, { force: true });
    }
    return { id, file };
  })();
  pending.set(id, run);
  run.then(() => pending.delete(id), () => pending.delete(id));
  return run;
}

const even = (n) => Math.max(2, Math.round(n / 2) * 2);

function png(width, height, variant) {
  const color = colorFor(variant);
  return cached({ kind: 'png', width, height, color }, 'png', (out) => ffmpeg([
    '-f', 'lavfi', '-i', `color=c=${color}:s=${width}x${height}`,
    '-f', 'lavfi', '-i', `testsrc2=s=${even(width / 2)}x${even(height / 2)}`,
    '-filter_complex', '[0][1]overlay=(W-w)/2:(H-h)/2', '-frames:v', '1', out,
  ]));
}

function mp4(width, height, seconds, variant) {
  const color = colorFor(variant);
  return cached({ kind: 'mp4', width, height, seconds, color }, 'mp4', (out) => ffmpeg([
    '-f', 'lavfi', '-i', `color=c=${color}:s=${width}x${height}:r=25:d=${seconds}`,
    '-f', 'lavfi', '-i', `testsrc2=s=${even(width / 2)}x${even(height / 2)}:r=25:d=${seconds}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=44100:duration=${seconds}`,
    '-filter_complex', '[0][1]overlay=(W-w)/2:(H-h)/2:shortest=1[v]', '-map', '[v]', '-map', '2:a',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-b:a', '96k',
    '-t', String(seconds), '-movflags', '+faststart', '-f', 'mp4', out,
  ]));
}

// The last frame of a made video, as a PNG.
function lastFrame(video) {
  return cached({ kind: 'last-frame', of: video.id }, 'png', (out) => ffmpeg([
    '-sseof', '-0.2', '-i', video.file, '-frames:v', '1', '-update', '1', out,
  ]));
}

// The input with its lower third blacked out (where burnt-in subtitles sit), cut to `seconds`,
// with the input's sound or a tone when it has none.
// The last frame of a made video as a JPEG or a WebP picture.
function frameAs(video, ext) {
  return cached({ kind: 'last-frame', of: video.id, ext }, ext, (out) => ffmpeg([
    '-sseof', '-0.2', '-i', video.file, '-frames:v', '1', '-update', '1', ...(ext === 'jpg' ? ['-q:v', '3'] : []), '-f', ext === 'jpg' ? 'image2' : 'webp', out,
  ]));
}

function erased(inputBytes, seconds) {
  const sha = crypto.createHash('sha256').update(inputBytes).digest('hex');
  return cached({ kind: 'erased', sha, seconds }, 'mp4', async (out) => {
    const input = `${out}.input`;
    fs.writeFileSync(input, inputBytes);
    try {
      const sound = await hasAudio(input);
      await ffmpeg([
        '-i', input, '-f', 'lavfi', '-i', `sine=frequency=660:sample_rate=44100:duration=${seconds}`,
        '-filter_complex', '[0:v:0]scale=trunc(iw/2)*2:trunc(ih/2)*2,drawbox=x=0:y=ih*2/3:w=iw:h=ih/3:color=black:t=fill[v]',
        '-map', '[v]', '-map', sound ? '0:a:0' : '1:a',
        '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-b:a', '96k',
        '-t', String(seconds), '-movflags', '+faststart', '-f', 'mp4', out,
      ]);
    } finally {
      fs.rmSync(input, { force: true });
    }
  });
}

function wav(seconds) {
  return cached({ kind: 'wav', seconds }, 'wav', (out) => ffmpeg([
    '-f', 'lavfi', '-i', `sine=frequency=330:sample_rate=24000:duration=${seconds}`, '-ac', '1', '-c:a', 'pcm_s16le', out,
  ]));
}

function fileOf(id) {
  if (!/^[0-9a-f]{24}\.(png|mp4|wav|jpg|webp)$/.test(id)) return null;
  const file = path.join(cacheDir, id);
  return fs.existsSync(file) ? file : null;
}

module.exports = { png, mp4, lastFrame, frameAs, erased, wav, fileOf, cacheDir };
