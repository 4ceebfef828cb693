'use strict';

// The script and cover sections' fixtures: chat answers with the decoded question, the cover
// model groups, and cover results of the requested size.
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService } = require('./service');

let svc;
let auth;
before(async () => { svc = await startService(); });
after(() => svc.stop());
beforeEach(async () => {
  await svc.control('POST', '/__control/reset');
  auth = await svc.signIn();
});

const b64 = (text) => Buffer.from(text, 'utf8').toString('base64');
const submit = (body) => svc.json('POST', '/member/task/submit', body, auth);
const status = (taskNo) => svc.json('GET', `/member/task/status/${taskNo}`, undefined, auth);

test('script chat tasks keep the decoded question and answer the set text, else their own', async () => {
  const script = '第一集  \n\n\n\n  开端';
  const asked = `请帮我将剧本翻译成英文\n\n${script}`;
  const t1 = (await submit({ projectCode: 'P', taskCode: 'llm_script_transfer', inputParams: { type: 'chat', userMessage: b64(asked) } })).data.taskNo;
  assert.equal((await svc.control('GET', '/__control/state')).task.tasks[t1].userMessage, asked);
  assert.equal((await status(t1)).data.resultData.content, '[英文]\n第一集\n\n开端');

  await svc.control('POST', '/__control/state', { taskChatTexts: { llm_script_optimization: '优化后的剧本' } });
  const t2 = (await submit({ projectCode: 'P', taskCode: 'llm_script_optimization', inputParams: { type: 'chat', userMessage: b64(script) } })).data.taskNo;
  assert.equal((await status(t2)).data.resultData.content, '优化后的剧本');
});

test('the four cover groups offer runninghub_image, nano_image and foo in both languages', async () => {
  for (const group of ['premium_pipeline_cover_image_model_dropdown', 't2i_cover_image_model_dropdown', 'ref_cover_image_model_dropdown', 'ref_new_cover_image_model_dropdown']) {
    for (const language of ['zh-CN', 'en-US']) {
      const items = (await svc.json('GET', `/client/config-items?region=CN&language=${language}&group=${group}`)).data;
      assert.deepEqual(items.map((i) => i.value.service), ['runninghub_image', 'nano_image', 'foo'], `${group} ${language}`);
    }
  }
  // The project dialog's own groups are still there.
  const types = (await svc.json('GET', '/client/config-items?region=CN&language=zh-CN&group=project_type_dropdown')).data;
  assert.ok(types.length > 0);
});

test('a cover task answers a PNG of the requested size, or is held running until released', async () => {
  await svc.control('POST', '/__control/state', { taskScripts: { rh_cover_image: [{ status: 'running', progress: 30 }] } });
  const taskNo = (await submit({ projectCode: 'P', taskCode: 'rh_cover_image', inputParams: { type: 'runninghub_image', width: 1920, height: 1440, mode: 'edit' } })).data.taskNo;
  for (let i = 0; i < 3; i++) assert.equal((await status(taskNo)).data.status, 'running');
  await svc.control('POST', `/__dev/task/${taskNo}`, { status: 'success', progress: 100 });
  const url = (await status(taskNo)).data.resultData.imageUrl;
  const png = Buffer.from(await (await fetch(url)).arrayBuffer());
  assert.equal(png.toString('latin1', 1, 4), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1920, 1440]);
});
