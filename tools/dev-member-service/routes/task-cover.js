// The cover section's model groups: each offers a "runninghub_image" item (sent as "seedream"), a
// "nano_image" item and an item of an unknown service "foo", in both languages. The made result of
// a cover task is a PNG of the requested width x height (routes/task.js). A test holds a cover task
// "running" with POST /__control/state {taskScripts: {<taskCode>: [{status: "running"}]}} and
// releases it with POST /__dev/task/{taskNo} {status: "success"}; a result that is not a URL is
// {taskScripts: {<taskCode>: [{status: "success", resultData: {imageUrl: "..."}}]}}.
'use strict';

const COVER_GROUPS = [
  'premium_pipeline_cover_image_model_dropdown',
  't2i_cover_image_model_dropdown',
  'ref_cover_image_model_dropdown',
  'ref_new_cover_image_model_dropdown',
];

const item = (code, title, service, taskCode) => ({ code, title, subtitle: '', description: '', value: { value: code, service, taskCode }, extra: null });

function coverItems(en) {
  return [
    item('cover_seedream', en ? 'Seedream cover' : 'Seedream 封面', 'runninghub_image', 'rh_cover_image'),
    item('cover_nano', en ? 'Nano cover' : 'Nano 封面', 'nano_image', 'nano_cover_image'),
    item('cover_foo', en ? 'Foo cover' : 'Foo 封面', 'foo', 'foo_cover_image'),
  ];
}

// Runs after routes/frontend-shell.js (file order), which sets up `configItems`.
function initialState(state) {
  state.configItems = state.configItems || {};
  for (const language of ['zh-CN', 'en-US']) {
    const lists = (state.configItems[language] = state.configItems[language] || {});
    for (const group of COVER_GROUPS) lists[group] = coverItems(language === 'en-US');
  }
}

module.exports = { initialState, COVER_GROUPS };
