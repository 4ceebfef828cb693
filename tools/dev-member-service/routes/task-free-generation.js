// Default model lists of the free image, free video and clip revision sections, in both languages.
// The results themselves are routes/task.js's: "nano_image" tasks answer PNGs, "bailian_video" and
// "kling_omni_video" tasks H.264/AAC MP4s, "tencentcloud_mps_smart_erase" the erased clip.
// A test that needs a task to stay running (also across an application restart) scripts it with
// taskScripts {records: [{status: "running"}]} and later ends it with POST /__dev/task/{taskNo}
// {status: "succeeded", resultData: {videoUrl}} (or {videos: [{url}]}, or "failed" with errorMessage).
'use strict';

const item = (code, title, subtitle, value) => ({ code, title, subtitle, description: subtitle, value, extra: null });

function groups(t) {
  return {
    premium_pipeline_free_image_model_dropdown: [
      item('free_image_nano', t('香蕉图片', 'Banana image'), t('开发服务图片模型', 'Development image model'), { service: 'nanobanana', taskCode: 'nanobanana_image' }),
      item('free_image_runninghub', 'RunningHub', t('开发服务图片模型', 'Development image model'), { service: 'runninghub_image', taskCode: 'runninghub_image_generate' }),
    ],
    premium_pipeline_free_video_model_dropdown: [
      item('free_video_seedance', 'Seedance 2.5', t('最长 30 秒', 'Up to 30 s'), { service: 'bailian_video', taskCode: 'r2v_seedance_25_volcengine_cn', requestType: 'bailian_video' }),
      item('free_video_happy_horse', t('快乐马', 'Happy Horse'), t('仅图片参考', 'Pictures only'), { service: 'bailian_video', taskCode: 'r2v_happy_horse_10_cn' }),
      item('free_video_kling_omni', 'Kling Omni', t('全能参考', 'Omni reference'), { service: 'kling_omni_video', taskCode: 'r2v_kling_30_omni_cn' }),
      item('free_video_wan3', 'Wan 3.0', t('3-30 秒', '3-30 s'), { service: 'bailian_video', taskCode: 'r2v_bailian_wan_30_cn', assetEnabled: false }),
    ],
    premium_pipeline_supplement_video_model_dropdown: [
      item('supplement_standard', t('补镜头标准', 'Revision standard'), '', { service: 'bailian_video', taskCode: 'sd_reference' }),
      item('supplement_kling_omni', 'Kling Omni', '', { service: 'kling_omni_video', taskCode: 'r2v_kling_30_omni_cn' }),
    ],
  };
}

function initialState(state) {
  state.configItems = state.configItems || {};
  for (const [language, pick] of [['zh-CN', (zh) => zh], ['en-US', (_zh, en) => en]]) {
    state.configItems[language] = Object.assign(state.configItems[language] || {}, groups(pick));
  }
}

module.exports = { initialState };
