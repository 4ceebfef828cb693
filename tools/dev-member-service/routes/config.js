// Single configuration values under /client/config/{key}.
'use strict';

// The character picture models a project type offers (its character-image dropdown).
const characterModel = (code, title, service, taskCode) => ({ code, title, subtitle: '', description: '', value: { value: code, service, taskCode }, extra: null });
const CHARACTER_MODELS = JSON.stringify([
  characterModel('seedream', 'Seedream 图片', 'seedream', 'rh_image_generate'),
  characterModel('nanobanana', 'NanoBanana 图片', 'nanobanana', 'nanobanana_image'),
]);

function initialState(state) {
  state.config = {
    t2i_character_dropdown: CHARACTER_MODELS,
    i2i_character_dropdown: CHARACTER_MODELS,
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
