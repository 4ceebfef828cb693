// Member account extras: pricing tips of credit consumption and the member's voice library.
'use strict';

const PRICING_TIPS = [
  { taskCode: 'image', name: '图片生成', credits: 10, unit: '张' },
  { taskCode: 'video', name: '视频生成', credits: 50, unit: '秒' },
  { taskCode: 'voice', name: '语音合成', credits: 2, unit: '百字' },
];

function builtInVoices() {
  return [
    { voiceId: 'v-zh-1', voiceName: '温柔女声', gender: 'female', voiceGroup: '系统', style: '温柔', description: '', languageCode: 'zh-CN' },
    { voiceId: 'v-zh-2', voiceName: '沉稳男声', gender: 'male', voiceGroup: '系统', style: '沉稳', description: '', languageCode: 'zh-CN' },
    { voiceId: 'v-en-1', voiceName: 'Calm narrator', gender: 'male', voiceGroup: 'system', style: 'calm', description: '', languageCode: 'en-US' },
  ];
}

function initialState(state) {
  state.voices = builtInVoices();
  state.voiceSeq = 0;
}

function register(app) {
  app.route('GET', '/member/center/getConsumePricingTips', (ctx) => {
    if (ctx.member()) ctx.ok(PRICING_TIPS);
  });
  app.route('GET', '/member/voice/list', (ctx) => {
    if (!ctx.member()) return;
    const code = ctx.query.get('languageCode') || 'zh-CN';
    // Preview addresses of fixtures are stored as "{origin}/..." and answered under this service.
    const origin = `http://${ctx.req.headers.host || '127.0.0.1'}`;
    ctx.ok(ctx.state.voices.filter((v) => v.languageCode === code)
      .map((v) => (typeof v.previewUrl === 'string' ? Object.assign({}, v, { previewUrl: v.previewUrl.replace('{origin}', origin) }) : v)));
  });
  app.route('POST', '/member/voice', (ctx) => {
    if (!ctx.member()) return;
    const b = ctx.json;
    if (!b || typeof b !== 'object' || Array.isArray(b)) return ctx.fail(400, '参数错误');
    ctx.state.voiceSeq += 1;
    const voice = Object.assign({ voiceId: `v-custom-${ctx.state.voiceSeq}`, languageCode: 'zh-CN' }, b);
    ctx.state.voices.push(voice);
    ctx.ok(voice);
  });
}

module.exports = { register, initialState };
