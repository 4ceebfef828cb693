// Style presets and the member's server-side custom styles.
'use strict';

function initialState(state) {
  state.stylePresets = {
    CN: [
      { id: 1, name: '国风水墨', description: 'ink wash painting', img_url: 'https://example.invalid/ink.png', bg_color: '#eeeeee' },
      { id: 2, name: '赛博朋克', description: 'cyberpunk neon city', imgUrl: 'https://example.invalid/cyber.png' },
    ],
    EN: [{ id: 11, name: 'Watercolor', description: 'soft watercolor' }],
  };
  state.customStyles = [];
  state.styleSeq = 1000;
}

function register(app) {
  app.route('GET', '/member/style/list', (ctx) => {
    if (!ctx.member()) return;
    const region = (ctx.query.get('region') || 'CN').toUpperCase();
    ctx.ok((ctx.state.stylePresets[region] || []).concat(ctx.state.customStyles));
  });
  app.route('POST', '/member/style/custom', (ctx) => {
    if (!ctx.member()) return;
    const b = ctx.json || {};
    const style = Object.assign({ id: ++ctx.state.styleSeq, sourceType: 'CUSTOM' }, b);
    ctx.state.customStyles.unshift(style);
    ctx.ok(style);
  });
  app.route('POST', '/member/style/copy/:id', (ctx) => {
    if (!ctx.member()) return;
    const all = Object.values(ctx.state.stylePresets).flat();
    const src = all.find((s) => String(s.id) === ctx.params.id);
    if (!src) return ctx.fail(404, '风格不存在');
    const style = Object.assign({}, src, { id: ++ctx.state.styleSeq, sourceType: 'CUSTOM' });
    ctx.state.customStyles.unshift(style);
    ctx.ok(style);
  });
  app.route('DELETE', '/member/style/custom/:id', (ctx) => {
    if (!ctx.member()) return;
    const before = ctx.state.customStyles.length;
    ctx.state.customStyles = ctx.state.customStyles.filter((s) => String(s.id) !== ctx.params.id);
    if (ctx.state.customStyles.length === before) return ctx.fail(404, '自定义风格不存在');
    ctx.ok(null);
  });
}

module.exports = { register, initialState };
