// Fixtures of the video-clip section's grouping and prompt tasks, on top of routes/task.js.
//
// Grouping codes (video_generation_scene_grouping, llm_video_generation_scene_grouping_en, the
// "_30s_" and "three_voices" codes): the storyboard JSON sent is decoded and answered with a fenced
// group map {"1": {group: [ids], reason}, ...} of consecutive shots up to 15 s each (30 s for the
// "_30s_" codes; a shot without a positive duration counts 1 s; a longer shot forms its own group).
// Scripted answers: POST /__control/state {videoGroupingAnswers: {"EP03": text}} answers the text
// (e.g. one that is not JSON) for a storyboard whose shots belong to that episode.
//
// Prompt optimisation (ref2v_prompt_optimize, llm_ref2v_prompt_optimize_en): without a text set in
// taskChatTexts for the code, the body after "帮我优化：" comes back rewritten (a prefix added).
'use strict';

const task = require('./task');

const GROUPING_CODES = new Set([
  'video_generation_scene_grouping',
  'llm_video_generation_scene_grouping_en',
  'video_generation_scene_grouping_30s_cn',
  'video_generation_scene_grouping_30s_en',
  'video_generation_scene_grouping_three_voices_cn',
]);
const OPTIMIZE_CODES = new Set(['ref2v_prompt_optimize', 'llm_ref2v_prompt_optimize_en']);

function askedText(t) {
  try {
    return Buffer.from(String((t.inputParams || {}).userMessage || ''), 'base64').toString('utf8');
  } catch (_) {
    return '';
  }
}

function shotsOf(text) {
  let payload;
  try {
    payload = JSON.parse(text);
  } catch (_) {
    return [];
  }
  const chapters = payload && Array.isArray(payload.chapters) ? payload.chapters : [];
  const scenes = [];
  for (const chapter of chapters) for (const scene of (chapter && Array.isArray(chapter.scenes) ? chapter.scenes : [])) if (scene && typeof scene === 'object') scenes.push(scene);
  return scenes
    .map((scene) => ({ id: String(scene.scene_number || scene.scene_id || '').trim().toUpperCase(), seconds: Number(scene.duration) > 0 ? Number(scene.duration) : 1 }))
    .filter((shot) => shot.id);
}

function groupMap(shots, cap) {
  const map = {};
  let current = [];
  let total = 0;
  const close = () => {
    if (!current.length) return;
    map[String(Object.keys(map).length + 1)] = { group: current, reason: `连续分镜，共 ${Number(total.toFixed(3))} 秒` };
    current = [];
    total = 0;
  };
  for (const shot of shots) {
    if (current.length && total + shot.seconds > cap + 1e-9) close();
    current.push(shot.id);
    total += shot.seconds;
  }
  close();
  return map;
}

task.addTaskHook({
  result(ctx, t, options) {
    const set = (ctx.state.taskChatTexts || {})[t.taskCode];
    if (typeof options.text === 'string') return undefined;
    if (GROUPING_CODES.has(t.taskCode)) {
      const shots = shotsOf(askedText(t));
      const episode = (/^(EP\d+)_/.exec(shots[0] ? shots[0].id : '') || [])[1] || '';
      const scripted = (ctx.state.videoGroupingAnswers || {})[episode];
      if (typeof scripted === 'string') return { content: scripted };
      if (typeof set === 'string') return undefined;
      const map = groupMap(shots, t.taskCode.includes('_30s_') ? 30 : 15);
      return { content: `分组结果如下：\n\`\`\`json\n${JSON.stringify(map, null, 2)}\n\`\`\`` };
    }
    if (OPTIMIZE_CODES.has(t.taskCode)) {
      if (typeof set === 'string' && !(ctx.state.videoPromptOptimizeEcho)) return undefined;
      const asked = askedText(t);
      const at = asked.lastIndexOf('帮我优化：');
      const body = (at >= 0 ? asked.slice(at + '帮我优化：'.length) : asked).trim();
      const prefix = t.taskCode.endsWith('_en') ? 'Optimized: ' : '优化后：';
      return { content: `${prefix}${body}` };
    }
    return undefined;
  },
});

function initialState(state) {
  state.videoGroupingAnswers = {};
  // The optimiser echoes the body it was sent (rewritten) rather than the fixed texts of task.js.
  state.videoPromptOptimizeEcho = true;
}

module.exports = { initialState, GROUPING_CODES };
