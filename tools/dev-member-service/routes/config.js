// Single configuration values under /client/config/{key}.
'use strict';

function initialState(state) {
  state.config = {
    select_style: JSON.stringify({
      video_resolutions: [{ name: '1280_720', width: 1280, height: 720, aspect_ratio: '16:9', description: 'HD' }],
    }),
    pay_order_prices: JSON.stringify({ amounts: [10, 20, 50, 100] }),
  };
}

function register(app) {
  app.route('GET', '/client/config/:key', (ctx) => {
    const key = ctx.params.key;
    if (!Object.prototype.hasOwnProperty.call(ctx.state.config, key)) return ctx.ok({ configKey: key });
    ctx.ok({ configKey: key, configValue: ctx.state.config[key] });
  });
}

module.exports = { register, initialState };
