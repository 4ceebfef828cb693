// Fixtures of the storyboard section's generation tasks, on top of routes/task.js: without an answer
// set for its code (POST /__control/state {taskChatTexts: {taskCode: text}}), a storyboard task
// answers a fenced JSON storyboard of one chapter with three timed, voiced shots of a fixed cast
// (林夏, 周野, 旁白) in the 客厅 set. The chapter is numbered 1 and titled 第1集: the client renumbers it.
'use strict';

const task = require('./task');

const STORYBOARD_CODES = new Set([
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
]);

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

function storyboardReply() {
  const payload = {
    chapters: [
      {
        chapter_number: 1,
        chapter_title: '第1集',
        scenes: [shot(1, '林夏', '张嘴说话', '你回来了。'), shot(2, '周野', '张嘴说话', '嗯，雨太大了。'), shot(3, '旁白', '画外音', '那一夜，谁也没有睡着。')],
      },
    ],
  };
  return `以下是分镜：\n\`\`\`json\n${JSON.stringify(payload, null, 2)}\n\`\`\``;
}

task.addTaskHook({
  result(ctx, t, options) {
    const set = (ctx.state.taskChatTexts || {})[t.taskCode];
    if (!STORYBOARD_CODES.has(t.taskCode) || typeof set === 'string' || typeof options.text === 'string') return undefined;
    return { content: storyboardReply() };
  },
});

module.exports = { STORYBOARD_CODES };
