// Paths the shell's screens call: option lists and texts, balance and transactions,
// subscriptions, announcements and the update manifest (the task paths are routes/task.js).
// Test control: POST /__dev/subscription/:orderNo {status} sets an order's status ("FULFILLED"
// also activates the product); the state's `configItems` {language: {group: [items]}} holds the
// option lists (POST /__control/state replaces it whole); `shell.updateManifest` the update manifest.
'use strict';

const TEXTS = {
  user_agreement: { 'zh-CN': ['用户协议', '# 用户协议\n\n欢迎使用 Lumetra。'], 'en-US': ['User Agreement', '# User Agreement\n\nWelcome to Lumetra.'] },
  privacy_policy: { 'zh-CN': ['隐私政策', '# 隐私政策\n\n我们重视您的隐私。'], 'en-US': ['Privacy Policy', '# Privacy Policy\n\nWe respect your privacy.'] },
  credit_note: { 'zh-CN': ['积分说明', '1 元 = 250 积分\n生成任务按模型计费。'], 'en-US': ['Credit notes', '¥1 = 250 credits\nTasks are billed per model.'] },
};

const option = (code, title, value, extra) => ({ code, title, subtitle: '', description: '', value: Object.assign({ value }, extra || {}), extra: null });

const videoModel = (code, title, subtitle, service, taskCode) => ({ code, title, subtitle, description: subtitle, value: { service, taskCode, mode: 'reference_image' }, extra: null });

// The project dialog's four option groups per language (routes/task-classic.js adds the classic types). The values are what projects store, the
// same in both languages; only the titles are translated.
function configItems() {
  const groups = (t) => ({
    project_type_dropdown: [
      option('text_to_image', t('文生图', 'Text to image'), '文生图'),
      option('premium_pipeline', t('精品流程-流水线模式', 'Premium flow - pipeline'), '精品流程-流水线模式'),
      // Stored by the back end as "精品流程--流水线模式": the premium sections.
      option('premium_pipeline_v2', t('精品流程-流水线模式V2', 'Premium flow - pipeline V2'), '精品流程-流水线模式V2'),
      option('premium_handdraw', t('精品流程-手搓模式', 'Premium flow - hand-crafted'), '精品流程-手搓模式'),
      option('Redraw Mode', t('转绘模式', 'Redraw mode'), '转绘模式'),
    ],
    project_mode_dropdown: [
      option('narration', t('解说模式', 'Narration'), '解说模式'),
      option('story', t('剧情模式', 'Story'), '剧情模式'),
    ],
    script_language_dropdown: [
      option('zh', t('中文剧本', 'Chinese script'), '中文剧本'),
      option('en', t('英文剧本', 'English script'), '英文剧本'),
    ],
    project_resolution_dropdown: [
      option('landscape_16_9', t('横屏16:9', 'Landscape 16:9'), '16:9', { width: 1280, height: 720 }),
      option('portrait_9_16', t('竖屏9:16', 'Portrait 9:16'), '9:16', { width: 720, height: 1280 }),
    ],
    // The video-clip section's models: one per video-group profile, and an image-only one.
    premium_pipeline_video_clip_model_dropdown: [
      videoModel('video_clip_standard', t('标准参考生视频', 'Standard reference video'), t('最多 9 图 3 视频 3 音频，15 秒', 'Up to 9 images, 3 videos, 3 audios, 15 s'), 'seedance', 'sd_reference'),
      videoModel('video_clip_seedance_25', 'Seedance 2.5', t('最长 30 秒', 'Up to 30 s'), 'seedance', 'r2v_seedance_25_volcengine_cn'),
      videoModel('video_clip_wan_30', 'Wan 3.0', t('最长 30 秒，10 图', 'Up to 30 s, 10 images'), 'bailian_wan', 'r2v_bailian_wan_30_cn'),
      videoModel('video_clip_minimax_h3', t('海螺 H3', 'Minimax H3'), t('不支持参考视频', 'No reference videos'), 'minimax', 'r2v_minimax_h3_cheap_2k_cn'),
      videoModel('video_clip_happy_horse', t('快乐马', 'Happy Horse'), t('仅图片参考', 'Pictures only'), 'happy_horse', 'r2v_happy_horse_10_cn'),
    ],
  });
  return { 'zh-CN': groups((zh) => zh), 'en-US': groups((_zh, en) => en) };
}

const PRODUCTS = [
  { productCode: 'BASIC_M1', tierCode: 'BASIC', tierName: '基础版', tierRank: 1, description: '入门创作', periodUnit: 'MONTH', periodValue: 1, priceAmount: 39, originalPriceAmount: 49, currency: 'CNY', bonusCredits: 10000, privilegesJson: JSON.stringify({ highlights: ['标准队列'], limits: [{ label: '并发', value: '1' }] }) },
  { productCode: 'PRO_M1', tierCode: 'PRO', tierName: '专业版', tierRank: 2, description: '高频创作', periodUnit: 'MONTH', periodValue: 1, priceAmount: 99, currency: 'CNY', bonusCredits: 30000, badgeText: '热门' },
  { productCode: 'PRO_M3', tierCode: 'PRO', tierName: '专业版', tierRank: 2, periodUnit: 'MONTH', periodValue: 3, priceAmount: 269, currency: 'CNY', bonusCredits: 30000 },
];

function initialState(state) {
  state.shell = {
    subscriptionOrders: {},
    subscriptionSeq: 0,
    currentSubscription: null,
    announcements: [
      { announcementId: '9001', title: '欢迎使用 Lumetra', content: '新版本已上线。\n欢迎体验。', lang: 'zh-CN', read: false },
    ],
    // Nothing newer than any build until a test publishes a manifest (null answers 204).
    updateManifest: { version: '0.0.0', notes: '', pub_date: null, platforms: {} },
  };
  state.configItems = configItems();
}

function member(ctx) {
  return ctx.member();
}

function register(app) {
  app.route('GET', '/client/config-items', (ctx) => {
    const group = ctx.query.get('group') || '';
    const lists = (ctx.state.configItems || {})[ctx.query.get('language') || ''] || {};
    ctx.ok(Object.prototype.hasOwnProperty.call(lists, group) ? lists[group] : []);
  });

  app.route('GET', '/client/text-contents', (ctx) => {
    const lang = ctx.query.get('language') === 'en-US' ? 'en-US' : 'zh-CN';
    const keys = (ctx.query.get('keys') || '').split(',').map((k) => k.trim()).filter(Boolean);
    if (keys.length === 0) return ctx.fail(400, 'keys 不能为空');
    ctx.ok(keys.filter((k) => TEXTS[k]).map((k) => ({ key: k, title: TEXTS[k][lang][0], contentMarkdown: TEXTS[k][lang][1] })));
  });

  app.route('GET', '/member/analytics/balance', (ctx) => {
    const m = member(ctx);
    if (!m) return;
    ctx.ok({ totalAvailableCredits: Number(m.balance || 0) * 250, balance: m.balance || 0 });
  });

  app.route('POST', '/member/analytics/transactions', (ctx) => {
    const m = member(ctx);
    if (!m) return;
    const body = ctx.json || {};
    const pageNum = Math.max(1, Number(body.pageNum) || 1);
    const pageSize = Math.max(1, Number(body.pageSize) || 30);
    const all = Array.from({ length: 45 }, (_, i) => ({
      id: i + 1,
      transactionNo: `T${String(i + 1).padStart(6, '0')}`,
      transactionType: i % 5 === 0 ? 'RECHARGE' : 'CONSUME',
      amount: i % 5 === 0 ? 25000 : -(i + 1) * 10,
      afterBalance: 100000 - i * 10,
      description: i % 5 === 0 ? '' : `生成任务 #${i + 1}`,
      createTime: new Date(Date.UTC(2026, 11, 1, 8, i)).toISOString(),
      status: 1,
    }));
    ctx.ok({ records: all.slice((pageNum - 1) * pageSize, pageNum * pageSize), total: all.length, pageNum, pageSize });
  });

  app.route('GET', '/member/subscription/products', (ctx) => {
    if (!member(ctx)) return;
    ctx.ok(PRODUCTS);
  });

  app.route('GET', '/member/subscription/current', (ctx) => {
    if (!member(ctx)) return;
    const current = ctx.state.shell.currentSubscription;
    if (!current) return ctx.send(200, { code: 200, msg: 'ok' });
    ctx.ok(current);
  });

  app.route('POST', '/member/subscription/orders', (ctx) => {
    if (!member(ctx)) return;
    const body = ctx.json || {};
    const product = PRODUCTS.find((p) => p.productCode === body.productCode);
    if (!product) return ctx.fail(400, '套餐不存在');
    const shell = ctx.state.shell;
    shell.subscriptionSeq += 1;
    const no = `SUB${Date.now()}${shell.subscriptionSeq}`;
    const order = {
      subscriptionOrderNo: no,
      status: 'WAIT_PAY',
      currency: product.currency,
      priceAmount: product.priceAmount,
      purchaseType: shell.currentSubscription ? 'UPGRADE' : 'NEW',
      periodStatus: 'ACTIVE',
      tierName: product.tierName,
      productCode: product.productCode,
      idempotencyKey: body.idempotencyKey,
    };
    shell.subscriptionOrders[no] = order;
    ctx.ok({ order, paymentUrl: `weixin://wxpay/bizpayurl?pr=${no}` });
  });

  app.route('GET', '/member/subscription/orders', (ctx) => {
    if (!member(ctx)) return;
    const pageNum = Math.max(1, Number(ctx.query.get('pageNum')) || 1);
    const pageSize = Math.max(1, Number(ctx.query.get('pageSize')) || 10);
    const all = Object.values(ctx.state.shell.subscriptionOrders).reverse();
    ctx.ok({ records: all.slice((pageNum - 1) * pageSize, pageNum * pageSize), total: all.length, pages: Math.max(1, Math.ceil(all.length / pageSize)) });
  });

  app.route('GET', '/member/subscription/orders/:orderNo', (ctx) => {
    if (!member(ctx)) return;
    const order = ctx.state.shell.subscriptionOrders[ctx.params.orderNo];
    if (!order) return ctx.fail(404, '订单不存在');
    ctx.ok(order);
  });

  app.route('POST', '/member/subscription/orders/:orderNo/close', (ctx) => {
    if (!member(ctx)) return;
    const order = ctx.state.shell.subscriptionOrders[ctx.params.orderNo];
    if (!order) return ctx.fail(404, '订单不存在');
    if (order.status === 'WAIT_PAY') order.status = 'CLOSED';
    ctx.ok(null);
  });

  app.route('POST', '/__dev/subscription/:orderNo', (ctx) => {
    const shell = ctx.state.shell;
    const order = shell.subscriptionOrders[ctx.params.orderNo];
    if (!order) return ctx.fail(404, 'no such order');
    order.status = (ctx.json && ctx.json.status) || 'FULFILLED';
    if (order.status === 'FULFILLED') {
      const product = PRODUCTS.find((p) => p.productCode === order.productCode);
      order.fulfilledTime = new Date().toISOString();
      shell.currentSubscription = {
        status: 'ACTIVE',
        currentProductCode: product.productCode,
        tierRank: product.tierRank,
        tierName: product.tierName,
        periodEnd: new Date(Date.now() + 30 * 86400000).toISOString(),
        subscriptionAvailableCredits: product.bonusCredits,
      };
    }
    ctx.ok(order);
  });

  const announcementRows = (ctx, unreadOnly) => {
    const pageNum = Math.max(1, Number(ctx.query.get('pageNum')) || 1);
    const pageSize = Math.max(1, Number(ctx.query.get('pageSize')) || 20);
    const rows = ctx.state.shell.announcements.filter((a) => !unreadOnly || !a.read);
    return { rows: rows.slice((pageNum - 1) * pageSize, pageNum * pageSize), total: rows.length };
  };
  app.route('GET', '/member/announcement/unread', (ctx) => {
    if (!member(ctx)) return;
    ctx.ok(announcementRows(ctx, true));
  });
  app.route('GET', '/member/announcement/list', (ctx) => {
    if (!member(ctx)) return;
    ctx.ok(announcementRows(ctx, false));
  });
  app.route('POST', '/member/announcement/:id/read', (ctx) => {
    if (!member(ctx)) return;
    const row = ctx.state.shell.announcements.find((a) => a.announcementId === ctx.params.id);
    if (row) row.read = true;
    ctx.ok(null);
  });

  // The update manifest of state.shell.updateManifest; null answers 204.
  app.route('GET', '/lumetra/version-v3.json', (ctx) => {
    const manifest = ctx.state.shell.updateManifest;
    if (!manifest) return ctx.send(204, '');
    ctx.send(200, manifest);
  });
}

module.exports = { register, initialState };
