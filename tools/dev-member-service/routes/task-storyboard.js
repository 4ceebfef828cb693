// Fixtures of the storyboard section's chat tasks, on top of routes/task.js: generation of both
// section variants, import, SRT correction, the redraw target storyboard and optimisation. Without
// a script, each code answers a fenced JSON storyboard of one chapter with three timed, voiced shots
// of a fixed cast (林夏, 周野, 旁白) in the 客厅 set; the chapter is numbered 1 and titled 第1集 (the
// client renumbers it). Optimisation answers also carry `opt_summary`.
//
// How a test drives them (POST /__control/state; the key is replaced whole):
//   storyboardTasks {taskCode: {text?, emptyReads?, errorMessage?}}
//     text          the answer text as it stands (fenced, prose around JSON, not JSON at all ...)
//     emptyReads    the first N status reads of a task of that code answer success with an empty
//                   `resultData` (""); later reads answer the text (or the default)
//     errorMessage  every task of that code ends failed with this message
//   `taskChatTexts` of routes/task.js also sets a code's answer text and wins over the defaults here.
'use strict';

const task = require('./task');

const GENERATION_CODES = [
  'scene_breakdown_cn_ref2v',
  'scene_breakdown_cn_ref2v_tk',
  'scene_breakdown_en_ref2v',
  'scene_breakdown_en_ref2v_tk',
  'llm_scene_breakdown_ref2v_en',
  'llm_scene_breakdown_ref2v_tk_en',
  'llm_storyboard_narration_cn',
  'llm_storyboard_narration_en',
  'scene_breakdown_plot_ref2i',
  'scene_breakdown_commentary_ref2i',
  'scene_breakdown_plot_en_ref2i',
  'scene_breakdown_commentary_en_ref2i',
];
const IMPORT_CODES = ['scene_breakdown_import', 'llm_scene_breakdown_import_en', 'scene_breakdown_import_ref2v'];
const SRT_CODES = ['srt_target_storyboard_cn', 'srt_target_storyboard_en'];
const TARGET_CODES = ['redraw_target_storyboard_cn', 'redraw_target_storyboard_en'];
const OPTIMISE_CODES = ['scene_breakdown_cn_ref2v_opt', 'scene_breakdown_cn_ref2v_opt_redrew'];

const STORYBOARD_CODES = new Set([...GENERATION_CODES, ...IMPORT_CODES, ...SRT_CODES, ...TARGET_CODES, ...OPTIMISE_CODES]);

const shot = (n, speaker, type, line) => ({
  scene_number: `SC0${n}`,
  scene_title: `镜头${n}`,
  duration: 2 + n,
  scene_description: '客厅里灯光昏黄。',
  video_description: '缓慢推镜',
  narrator_instructions: speaker,
  voice_type: type,
  emotion: '平静',
  voice_content: line,
  sound_effects: '雨声',
  characters: ['林夏', '周野'],
  set: '客厅',
  props: ['怀表'],
});

function storyboardPayload(code) {
  const payload = {
    chapters: [
      {
        chapter_number: 1,
        chapter_title: '第1集',
        scenes: [shot(1, '林夏', '张嘴说话', '你回来了。'), shot(2, '周野', '张嘴说话', '嗯，雨太大了。'), shot(3, '旁白', '画外音', '那一夜，谁也没有睡着。')],
      },
    ],
  };
  if (OPTIMISE_CODES.includes(code)) payload.opt_summary = '补全了第2镜的台词，调整了人物站位，避免越轴。';
  return payload;
}

const fenced = (payload) => `以下是分镜：\n\`\`\`json\n${JSON.stringify(payload, null, 2)}\n\`\`\``;

const failed = (message) => Object.assign(new Error(message), { failed: message });

task.addTaskHook({
  result(ctx, t, options) {
    if (!STORYBOARD_CODES.has(t.taskCode)) return undefined;
    const script = ((ctx.state.storyboardTasks || {})[t.taskCode]) || {};
    if (typeof script.errorMessage === 'string') throw failed(script.errorMessage || '任务失败');
    if (Number(script.emptyReads) > 0 && t.statusCalls <= Number(script.emptyReads)) return '';
    if (typeof script.text === 'string') return { content: script.text };
    const set = (ctx.state.taskChatTexts || {})[t.taskCode];
    if (typeof set === 'string' || typeof options.text === 'string') return undefined;
    return { content: fenced(storyboardPayload(t.taskCode)) };
  },
});

function initialState(state) {
  state.storyboardTasks = {};
}

module.exports = { STORYBOARD_CODES, initialState };
