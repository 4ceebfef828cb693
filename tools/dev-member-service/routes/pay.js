// WeChat Pay QR orders.
'use strict';

function initialState(state) {
  state.payOrders = {};
  state.paySeq = 0;
}

function register(app) {
  app.route('POST', '/pay/wechat/createQrCode', (ctx) => {
    const m = ctx.member();
    if (!m) return;
    const b = ctx.json || {};
    if (!Number.isInteger(b.amount) || b.amount <= 0) return ctx.fail(400, '金额无效');
    const orderNo = `WX${Date.now()}${++ctx.state.paySeq}`;
    const order = {
      orderNo, amount: b.amount, subject: b.subject, body: b.body, status: 'NOTPAY',
      codeUrl: `weixin://wxpay/bizpayurl?pr=dev${ctx.state.paySeq}`,
    };
    ctx.state.payOrders[orderNo] = Object.assign({ memberKey: m.username }, order);
    ctx.ok(order);
  });
  app.route('GET', '/pay/wechat/queryPayOrder/:orderNo', (ctx) => {
    if (!ctx.member()) return;
    const o = ctx.state.payOrders[ctx.params.orderNo];
    if (!o) return ctx.fail(404, '订单不存在');
    const out = Object.assign({}, o);
    delete out.memberKey;
    ctx.ok(out);
  });
  // Development helper: marks an order paid and credits the member.
  app.route('POST', '/__dev/pay/:orderNo', (ctx) => {
    const o = ctx.state.payOrders[ctx.params.orderNo];
    if (!o) return ctx.fail(404, '订单不存在');
    o.status = 'SUCCESS';
    const m = ctx.state.members[o.memberKey];
    if (m) m.balance = (m.balance || 0) + o.amount / 10;
    ctx.ok(o);
  });
}

module.exports = { register, initialState };
