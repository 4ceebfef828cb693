// Fixtures of the classic sections of the text-to-image and reference-to-image project types:
// option groups, chat replies, member voices with previews, and media made with ffmpeg from what
// the client uploaded.
//
// Chat (task codes): "scene_breakdown_plot_ref_mode", "scene_breakdown_commentary_ref_mode" and
// their "_en_" forms answer a storyboard with `chapters` (shots with narrator, voice, characters
// 林夏/陈默, sets 客厅, props 茶杯); "character_design" {characters}; "character_wardrobe_ref_mode"
// {character_wardrobe} for the part named in the prompt; "scene_props_step1_ref2v_mode" the "items"
// layout for the shot ids found in the prompt; "voice_match" {content: JSON character -> voice}.
// Media (by input `type`):
//   "tts_single_voice"          {url (WAV), audioInfo {duration}}; length 0.25 s per character, 1-20 s
//   "bailian_video" / "comfyui_image_to_video" with `imageFile`: an MP4 of the uploaded picture,
//                               `durationSeconds` long at `width`x`height`
//   "face_detect" / "kling_identify_face": face crops of the uploaded picture (or the first frame of
//                               the uploaded clip) in `detail` with `totalCount`, `selectedIndex`;
//                               kling records also carry `sessionId` and `faceId`
//   "common_speech_to_video" / "kling_identify_face_video": the uploaded clip with the uploaded speech
// Scripting through routes/task.js taskScripts {result: {...}} of a task code:
//   {faces: n}        n faces (default 4)
//   {selectedIndex: i} the reply's chosen face (default 0; null leaves the key out)
//   {videoUrl: text}  answered as the video result as it is (e.g. a text that is no address)
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFile } = require('child_process');
const task = require('./task');

const dir = path.join(process.env.LUMETRA_DEV_SERVICE_CACHE || path.join(os.tmpdir(), 'lumetra-dev-member-service'), 'classic');
const TYPES = { png: 'image/png', jpg: 'image/jpeg', mp4: 'video/mp4', wav: 'audio/wav' };

function ffmpeg(args) {
  return new Promise((resolve, reject) => {
    execFile('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', ...args], { maxBuffer: 1 << 20 },
      (err, _o, stderr) => (err ? reject(new Error(`ffmpeg failed: ${String(stderr || err.message).trim()}`)) : resolve()));
  });
}

function newFile(ext) {
  fs.mkdirSync(dir, { recursive: true });
  const id = `${crypto.randomBytes(12).toString('hex')}.${ext}`;
  return { id, file: path.join(dir, id) };
}

function inputFile(bytes, ext) {
  const f = newFile(ext);
  fs.writeFileSync(f.file, bytes);
  return f.file;
}

const urlOf = (ctx, made) => `${task.origin(ctx)}/classic-files/${made.id}`;
const even = (n) => Math.max(2, Math.round(Number(n) / 2) * 2);
const num = (v, d) => (Number(v) > 0 ? Number(v) : d);

function failed(message) {
  return Object.assign(new Error(message), { failed: message });
}

function uploaded(url, what) {
  const upload = task.uploadOfUrl(url);
  if (!upload) throw failed(`无法读取上传的${what}: ${url}`);
  return upload.data;
}

// ---- chat ---------------------------------------------------------------------------------------

function asked(t) {
  try {
    return Buffer.from(String(t.inputParams.userMessage || ''), 'base64').toString('utf8');
  } catch (_) {
    return '';
  }
}

function storyboard(text) {
  const line = text.split(/[。！？\n]/).map((s) => s.trim()).find(Boolean) || '夜色降临';
  const shot = (n, narrator, voice, characters) => ({
    scene_number: String(n), scene_title: `镜头${n}`, duration: 3,
    scene_description: `${characters.join('、') || '客厅'}在客厅中，${line.slice(0, 30)}`,
    video_description: '镜头缓慢推进', narrator_instructions: narrator, voice_content: voice,
    characters, sets: ['客厅'], props: ['茶杯'], use_default_clothing: '否',
  });
  return {
    chapters: [{
      chapter_number: 1, chapter_title: '第1集 夜色',
      scenes: [
        shot(1, '旁白', line.slice(0, 24), []),
        shot(2, '林夏', '你终于回来了。', ['林夏']),
        shot(3, '陈默', '我一直在找你。', ['陈默', '林夏']),
      ],
    }],
  };
}

const CHARACTERS = [
  { name: '林夏', gender: '女', description: '二十岁出头的女孩，短发，眼神明亮', background: '大学生', clothing: '白色衬衫和牛仔裤', is_human_shape: 'true', 是否需要配音: '是' },
  { name: '陈默', gender: '男', description: '三十岁左右的男人，沉稳', background: '侦探', clothing: '深色风衣', is_human_shape: 'true', 是否需要配音: '是' },
];

function wardrobe(text) {
  const part = (/EP(\d+)/.exec(text) || [null, '01'])[1].padStart(2, '0');
  return {
    character_wardrobe: [{
      name: '林夏', from_sc: `EP${part}_SC02`, to_sc: `EP${part}_SC03`, redesign_reason: '夜晚出门', clothing: '黑色外套',
      full_body_front: '正面黑色外套', full_body_back: '背面黑色外套', full_body_side: '侧面黑色外套',
    }],
  };
}

function sceneProps(text) {
  const part = (/【分片编号】\s*EP(\d+)/.exec(text) || [null, '01'])[1].padStart(2, '0');
  const ids = [...new Set((text.match(/EP\d+_SC\d+/g) || []).filter((id) => id.startsWith(`EP${part}_`)))];
  const list = ids.length ? ids : [`EP${part}_SC01`];
  return {
    items: list.map((id, i) => ({
      scene_id: id, roles: i === 0 ? [] : ['林夏'],
      scenes: [{ name: '客厅', status: '夜晚', description: '温暖灯光下的客厅' }],
      props: [{ name: '茶杯', status: '冒着热气', background_info: '桌上', description: '白瓷茶杯' }],
    })),
  };
}

// The JSON block after a heading line of the voice prompt.
function jsonAfter(text, heading) {
  const at = text.indexOf(heading);
  if (at < 0) return [];
  const rest = text.slice(at + heading.length);
  const start = rest.indexOf('[');
  let depth = 0;
  for (let i = start; i >= 0 && i < rest.length; i += 1) {
    if (rest[i] === '[') depth += 1;
    if (rest[i] === ']') depth -= 1;
    if (depth === 0) {
      try { return JSON.parse(rest.slice(start, i + 1)); } catch (_) { return []; }
    }
  }
  return [];
}

function voiceMatch(text) {
  const characters = jsonAfter(text, '角色列表：');
  const voices = jsonAfter(text, '音色库：').map((v) => v.voice_name).filter(Boolean);
  const out = {};
  characters.forEach((c, i) => {
    if (c && c.name && voices.length) out[c.name] = voices[(i + 1) % voices.length];
  });
  return out;
}

const CHAT = {
  scene_breakdown_plot_ref_mode: storyboard,
  scene_breakdown_commentary_ref_mode: storyboard,
  scene_breakdown_plot_en_ref_mode: storyboard,
  scene_breakdown_commentary_en_ref_mode: storyboard,
  character_design: () => ({ characters: CHARACTERS }),
  character_wardrobe_ref_mode: wardrobe,
  scene_props_step1_ref2v_mode: sceneProps,
};

// ---- media --------------------------------------------------------------------------------------

async function speech(ctx, input) {
  const chars = [...String(input.text || '')].length;
  const seconds = Math.min(20, Math.max(1, Math.round(chars * 25) / 100));
  const made = newFile('wav');
  await ffmpeg(['-f', 'lavfi', '-i', `sine=frequency=300:sample_rate=24000:duration=${seconds}`, '-ac', '1', '-c:a', 'pcm_s16le', made.file]);
  return { url: urlOf(ctx, made), audioInfo: { duration: seconds } };
}

async function imageToVideo(ctx, input) {
  const picture = inputFile(uploaded(input.imageFile, '图片'), 'png');
  const seconds = num(input.durationSeconds, 2);
  const w = even(num(input.width, 1280));
  const h = even(num(input.height, 720));
  const made = newFile('mp4');
  await ffmpeg([
    '-loop', '1', '-i', picture, '-f', 'lavfi', '-i', 'anullsrc=r=44100:cl=stereo',
    '-vf', `scale=${w}:${h},format=yuv420p`, '-r', '25', '-t', String(seconds),
    '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-shortest', '-movflags', '+faststart', made.file,
  ]);
  fs.rmSync(picture, { force: true });
  return { videoUrl: urlOf(ctx, made) };
}

async function faces(ctx, t, input, options) {
  const kling = input.type === 'kling_identify_face';
  let frame;
  if (kling) {
    const clip = inputFile(uploaded(input.videoUrl, '视频'), 'mp4');
    frame = newFile('png').file;
    await ffmpeg(['-i', clip, '-frames:v', '1', frame]);
    fs.rmSync(clip, { force: true });
  } else {
    frame = inputFile(uploaded(input.imageFile, '图片'), 'png');
  }
  const count = Math.max(0, Math.min(8, Math.round(Number(options.faces ?? 4))));
  const detail = [];
  for (let i = 0; i < count; i += 1) {
    const made = newFile('jpg');
    await ffmpeg(['-i', frame, '-vf', `crop=iw/${count}:ih/2:iw*${i}/${count}:ih/4`, '-frames:v', '1', made.file]);
    detail.push(Object.assign({ imageUrl: urlOf(ctx, made), confidence: 0.9 }, kling ? { sessionId: `sess-${t.taskNo}`, faceId: `face-${i}` } : {}));
  }
  fs.rmSync(frame, { force: true });
  const reply = { detail, totalCount: count };
  if (options.selectedIndex !== null) reply.selectedIndex = options.selectedIndex ?? 0;
  return reply;
}

async function lipSync(ctx, input) {
  const clip = inputFile(uploaded(input.videoFile, '视频'), 'mp4');
  const voice = inputFile(uploaded(input.audioFile, '音频'), 'wav');
  const made = newFile('mp4');
  await ffmpeg(['-i', clip, '-i', voice, '-map', '0:v:0', '-map', '1:a:0', '-c:v', 'copy', '-c:a', 'aac', '-movflags', '+faststart', made.file]);
  fs.rmSync(clip, { force: true });
  fs.rmSync(voice, { force: true });
  return { videoUrl: urlOf(ctx, made) };
}

// ---- voices and option groups -------------------------------------------------------------------

const VOICES = [
  ['旁白-女-星辰-保留情感', 'female', '解说类_推荐', '沉静', '星辰般沉静的女声旁白'],
  ['解说-男-磐石', 'male', '解说类_推荐', '浑厚', '稳重的男声解说'],
  ['剧情-女-晨曦', 'female', '剧情类_推荐', '清亮', '清亮的少女声音'],
  ['剧情-男-远山', 'male', '剧情类_推荐', '低沉', '低沉的青年声音'],
];

const item = (code, title, value) => ({ code, title, subtitle: '', description: '', value, extra: null });

function groups(t) {
  const image = [item('nano', t('香蕉图片', 'Banana image'), { title: t('香蕉图片', 'Banana image'), service: 'nanobanana', taskCode: 'nanobanana_image' })];
  const video = [item('i2v', t('图生视频', 'Image to video'), {
    default_service: 'wanvideo_i2v',
    video_gen_services: [
      { title: t('万相图生视频', 'Wan image to video'), service: 'wanvideo_i2v', taskCode: 'wan_i2v_generate', supportedSizes: ['720P'] },
      { title: 'ComfyUI I2V', subtitle: t('无服务名', 'No service'), taskCode: 'comfyui_image_to_video' },
    ],
  })];
  return {
    ref_character_image_model_dropdown: image,
    ref_scene_props_image_model_dropdown: image,
    ref_storyboard_image_model_dropdown: image,
    ref_video_clip_model_dropdown: video,
    ref_new_video_clip_model_dropdown: video,
    t2i_video_clip_model_dropdown: video,
    ref_lip_sync_model_dropdown: [
      item('kling_face', t('可灵人脸识别', 'Kling faces'), { title: t('可灵人脸识别', 'Kling faces'), service: 'kling_identify_face', taskCode: 'kling_identify_face' }),
      item('face_detect', t('人脸检测', 'Face detection'), { title: t('人脸检测', 'Face detection'), service: 'face_detect', taskCode: 's2v_face_rec_and_match' }),
    ],
  };
}

function initialState(state) {
  state.configItems = state.configItems || {};
  for (const [language, pick] of [['zh-CN', (zh) => zh], ['en-US', (_zh, en) => en]]) {
    const lists = (state.configItems[language] = Object.assign(state.configItems[language] || {}, groups(pick)));
    const types = lists.project_type_dropdown || (lists.project_type_dropdown = []);
    for (const [code, zh, en] of [['reference_image', '参考生图', 'Reference to image'], ['reference_image_new', '参考生图-new', 'Reference to image (new)']]) {
      if (!types.some((o) => o.code === code)) types.push({ code, title: pick(zh, en), subtitle: '', description: '', value: { value: zh }, extra: null });
    }
  }
  state.voices = state.voices || [];
  VOICES.forEach(([voiceName, gender, voiceGroup, style, description], i) => {
    state.voices.push({ voiceId: `v-classic-${i + 1}`, voiceName, gender, voiceGroup, style, description, languageCode: 'zh-CN', previewUrl: `{origin}/classic-voices/${i + 1}.wav` });
  });
}

function register(app) {
  task.addTaskHook({
    async result(ctx, t, options) {
      const input = t.inputParams || {};
      const type = String(input.type || '');
      const given = (ctx.state.taskChatTexts || {})[t.taskCode];
      if (typeof options.text === 'string' || typeof given === 'string') return undefined;
      if (CHAT[t.taskCode]) return { content: JSON.stringify(CHAT[t.taskCode](asked(t)), null, 2) };
      if (t.taskCode === 'voice_match') return { content: JSON.stringify(voiceMatch(asked(t))) };
      if (type === 'tts_single_voice') return speech(ctx, input);
      const video = ['bailian_video', 'comfyui_image_to_video', 'common_speech_to_video', 'kling_identify_face_video'];
      if (video.includes(type) && typeof options.videoUrl === 'string') return { videoUrl: options.videoUrl };
      if ((type === 'bailian_video' || type === 'comfyui_image_to_video') && input.imageFile) return imageToVideo(ctx, input);
      if (type === 'face_detect' || type === 'kling_identify_face') return faces(ctx, t, input, options);
      if (type === 'common_speech_to_video' || type === 'kling_identify_face_video') return lipSync(ctx, input);
      return undefined;
    },
  });
  app.route('GET', '/classic-files/:id', (ctx) => {
    const id = String(ctx.params.id);
    const file = path.join(dir, id);
    if (!/^[0-9a-f]{24}\.(png|jpg|mp4|wav)$/.test(id) || !fs.existsSync(file)) return ctx.send(404, { code: 404, msg: '文件不存在', data: null });
    ctx.send(200, fs.readFileSync(file), { 'Content-Type': TYPES[id.split('.').pop()] });
  });
  app.route('GET', '/classic-voices/:name', async (ctx) => {
    const made = path.join(dir, `voice-${String(ctx.params.name).replace(/[^0-9a-z.]/gi, '')}`);
    if (!fs.existsSync(made)) {
      fs.mkdirSync(dir, { recursive: true });
      const tmp = `${made}.${process.pid}.tmp.wav`;
      await ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=520:sample_rate=24000:duration=1.5', '-ac', '1', tmp]);
      fs.renameSync(tmp, made);
    }
    ctx.send(200, fs.readFileSync(made), { 'Content-Type': 'audio/wav' });
  });
}

module.exports = { register, initialState };
