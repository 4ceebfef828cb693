// WeChat Pay QR orders.
//
// The order query answers the bare status code as `data`, as the member service does:
// 10 paid, 30 closed, anything else still open (OPEN below).
'use strict';

const OPEN = 0;
const PAID = 10;
const CLOSED = 30;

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
      orderNo, amount: b.amount, subject: b.subject, body: b.body,
      codeUrl: `weixin://wxpay/bizpayurl?pr=dev${ctx.state.paySeq}`,
    };
    ctx.state.payOrders[orderNo] = Object.assign({ memberKey: m.username, orderType: b.orderType, status: OPEN }, order);
    ctx.ok(order);
  });
  app.route('GET', '/pay/wechat/queryPayOrder/:orderNo', (ctx) => {
    if (!ctx.member()) return;
    const o = ctx.state.payOrders[ctx.params.orderNo];
    if (!o) return ctx.fail(404, '订单不存在');
    ctx.ok(o.status);
  });
  // Development helper: POST /__dev/pay/:orderNo [{status}] marks an order paid (default, credits
  // the member once) or closed (status 30).
  app.route('POST', '/__dev/pay/:orderNo', (ctx) => {
    const o = ctx.state.payOrders[ctx.params.orderNo];
    if (!o) return ctx.fail(404, '订单不存在');
    const status = ctx.json && ctx.json.status !== undefined ? Number(ctx.json.status) : PAID;
    if (status !== PAID && status !== CLOSED && status !== OPEN) return ctx.fail(400, 'status must be 0, 10 or 30');
    if (status === PAID && o.status !== PAID) {
      const m = ctx.state.members[o.memberKey];
      // The amount is in fen; the balance is in yuan.
      if (m) m.balance = (m.balance || 0) + o.amount / 100;
    }
    o.status = status;
    ctx.ok(o);
  });
}

module.exports = { register, initialState };
