// Fixtures of the storyboard section's new-asset and wardrobe design tasks, on top of routes/task.js.
// Without an answer set for the code (taskChatTexts, or taskChatFixtures of routes/task-assets.js),
// a design task answers a fenced JSON design of the asset its prompt names (the first “…” of the
// prompt): {characters: [...]}, {sets: [...]} or {props: [...]}; a wardrobe design answers one costume
// change of the first listed role over the part's first two shots ({character_wardrobe: [...]}).
// Picture tasks are answered by routes/task.js (a PNG of the asked size) and routes/task-assets.js
// (`imageNonUrl`, `imageFailNames`); failures per code by `taskFailures`. Besides,
//   POST /__control/state {imageNonUrlNames: [text]}: an image task whose prompt contains one of them
//   answers the text "oss://not-a-url/<text>.png" as its picture, the others a real picture.
'use strict';

const task = require('./task');

const DESIGN_CODES = {
  add_character_new: 'character',
  llm_add_character_new_en: 'character',
  add_set: 'scene',
  llm_add_set_en: 'scene',
  add_prop: 'prop',
  llm_add_prop_en: 'prop',
};
const WARDROBE_CODES = new Set(['character_wardrobe_design_new', 'llm_character_wardrobe_design_new_en']);

function askedText(t) {
  try {
    return Buffer.from(String((t.inputParams || {}).userMessage || ''), 'base64').toString('utf8');
  } catch (_) {
    return '';
  }
}

const quotedName = (text) => (/“([^”]+)”/.exec(text) || [])[1] || '新资产';

function designOf(kind, name) {
  if (kind === 'character') {
    return { characters: [{ name, description: `${name}，二十多岁，短发，眼神坚定。`, background: `${name}是故事里的关键人物。`, clothing: '深色风衣' }] };
  }
  if (kind === 'scene') {
    return { sets: [{ group: name, name, type: '场景', status: '夜晚', anchor: 'origin: 门口', description: `${name}，昏黄灯光，雨夜。` }] };
  }
  return { props: [{ name, background: `${name}是推动剧情的道具。`, description: `${name}，黄铜质地，做工精细。` }] };
}

function wardrobeOf(text) {
  const roles = (/角色列表：([^\n]*)/.exec(text) || [])[1] || '';
  const first = roles.split('、')[0].replace(/（.*$/, '').trim();
  const part = Number((/voice_scenes_out_part(\d+)\.json/i.exec(text) || [])[1] || 1);
  const ep = `EP${String(part).padStart(2, '0')}`;
  if (!first || first.startsWith('（')) return { character_wardrobe: [] };
  return {
    character_wardrobe: [
      { name: first, from_sc: `${ep}_SC01`, to_sc: `${ep}_SC02`, redesign_reason: '雨夜外出', clothing: '黑色雨衣，高筒靴' },
    ],
  };
}

const fenced = (value) => `以下是设计结果：\n\`\`\`json\n${JSON.stringify(value, null, 2)}\n\`\`\``;

const IMAGE_TYPES = new Set(['nano_image', 'runninghub_image']);

function initialState(state) {
  state.imageNonUrlNames = [];
}

task.addTaskHook({
  result(ctx, t, options) {
    if (IMAGE_TYPES.has(String((t.inputParams || {}).type || ''))) {
      const prompt = String(t.inputParams.prompt || '');
      const name = (ctx.state.imageNonUrlNames || []).find((n) => n && prompt.includes(n));
      return name ? { imageUrl: `oss://not-a-url/${name}.png` } : undefined;
    }
    const kind = DESIGN_CODES[t.taskCode];
    if (!kind && !WARDROBE_CODES.has(t.taskCode)) return undefined;
    if ((t.inputParams || {}).type !== 'chat') return undefined;
    const state = ctx.state;
    if (typeof (state.taskChatTexts || {})[t.taskCode] === 'string' || typeof options.text === 'string') return undefined;
    if ((state.taskChatFixtures || {})[t.taskCode]) return undefined;
    const text = askedText(t);
    return { content: fenced(kind ? designOf(kind, quotedName(text)) : wardrobeOf(text)) };
  },
});

module.exports = { initialState };
