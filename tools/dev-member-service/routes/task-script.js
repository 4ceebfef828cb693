// Fixtures of the script section's chat tasks, on top of routes/task.js.
//
// Every chat task keeps the text it was asked, decoded from its Base64 `userMessage`, as the task's
// `userMessage` in GET /__control/state. Without an answer set for its code (POST /__control/state
// {taskChatTexts: {taskCode: text}}), "llm_script_optimization" answers the script it was given
// with its lines trimmed and blank runs closed up, and "llm_script_transfer" ("请帮我将剧本翻译成{语言}",
// two line feeds, the script) answers the script under a "[{语言}]" first line.
'use strict';

const task = require('./task');

function decoded(inputParams) {
  const encoded = inputParams && inputParams.userMessage;
  if (typeof encoded !== 'string') return null;
  try { return Buffer.from(encoded, 'base64').toString('utf8'); } catch (_) { return null; }
}

const tidy = (text) => text.split('\n').map((line) => line.trim()).join('\n').replace(/\n{3,}/g, '\n\n').trim();

const ANSWERS = {
  llm_script_optimization: (asked) => tidy(asked),
  llm_script_transfer: (asked) => {
    const m = /^请帮我将剧本翻译成([^\n]*)\n\n([\s\S]*)$/.exec(asked);
    return m ? `[${m[1].trim()}]\n${tidy(m[2])}` : tidy(asked);
  },
};

task.addTaskHook({
  submitted(_ctx, t) {
    const asked = decoded(t.inputParams);
    if (asked !== null) t.userMessage = asked;
  },
  result(ctx, t, options) {
    const answer = ANSWERS[t.taskCode];
    const set = (ctx.state.taskChatTexts || {})[t.taskCode];
    if (!answer || typeof set === 'string' || typeof options.text === 'string') return undefined;
    return { content: answer(decoded(t.inputParams) || '') };
  },
});

module.exports = {};
