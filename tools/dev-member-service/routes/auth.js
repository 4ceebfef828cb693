// Sign-in, registration, SMS codes and the member profile.
'use strict';

const SMS_CODE = '123456';

function b64url(obj) {
  return Buffer.from(JSON.stringify(obj)).toString('base64').replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
}

function issueToken(state, memberKey) {
  state.tokenSeq = (state.tokenSeq || 0) + 1;
  const exp = Math.floor(Date.now() / 1000) + 7 * 24 * 3600;
  const token = `${b64url({ alg: 'HS256', typ: 'JWT' })}.${b64url({ sub: memberKey, exp, n: state.tokenSeq })}.dev${state.tokenSeq}`;
  state.sessions[token] = memberKey;
  return token;
}

function loginReply(state, key) {
  const m = state.members[key];
  const token = issueToken(state, key);
  return Object.assign({ token, expiresIn: 7 * 24 * 3600 }, publicMember(m));
}

function publicMember(m) {
  const out = Object.assign({}, m);
  delete out.password;
  return out;
}

function findMember(state, pred) {
  for (const [k, m] of Object.entries(state.members)) if (pred(m)) return k;
  return null;
}

function initialState(state) {
  state.members = {
    demo: {
      memberId: 12345, username: 'demo', email: 'demo@example.com', phone: '13800000000',
      nickname: 'Demo', password: 'demo123', region: 'CN', uiLanguage: 'zh-CN', balance: 1000,
    },
  };
  state.sessions = {};
  state.smsSent = [];
}

function register(app) {
  app.route('POST', '/member/auth/login', (ctx) => {
    const b = ctx.json || {};
    const s = ctx.state;
    const key = findMember(s, (m) => (b.username !== undefined && m.username === b.username) ||
      (b.email !== undefined && m.email === b.email));
    if (!key || s.members[key].password !== b.password) return ctx.fail(400, '用户名或密码错误');
    ctx.ok(loginReply(s, key));
  });
  app.route('POST', '/member/auth/login/phone', (ctx) => {
    const b = ctx.json || {};
    const key = findMember(ctx.state, (m) => m.phone === b.phone);
    if (!key || b.smsCode !== SMS_CODE) return ctx.fail(400, '验证码错误');
    ctx.ok(loginReply(ctx.state, key));
  });
  for (const kind of ['login', 'register']) {
    app.route('POST', `/member/auth/${kind}/sms-code`, (ctx) => {
      ctx.state.smsSent.push({ kind, phone: (ctx.json || {}).phone });
      ctx.ok(null, '验证码已发送');
    });
  }
  app.route('POST', '/member/auth/register/phone', (ctx) => {
    const b = ctx.json || {};
    if (b.smsCode !== SMS_CODE) return ctx.fail(400, '验证码错误');
    if (findMember(ctx.state, (m) => m.phone === b.phone || m.username === b.username)) return ctx.fail(400, '账号已存在');
    const id = 20000 + Object.keys(ctx.state.members).length;
    ctx.state.members[b.username] = {
      memberId: id, username: b.username, phone: b.phone, nickname: b.nickname || b.username,
      password: b.password, region: 'CN', uiLanguage: 'zh-CN', balance: 0,
    };
    ctx.ok({ memberId: id }, '注册成功');
  });
  app.route('POST', '/member/auth/register/email', (ctx) => {
    const b = ctx.json || {};
    if (findMember(ctx.state, (m) => m.email === b.email)) return ctx.fail(400, '账号已存在');
    const id = 20000 + Object.keys(ctx.state.members).length;
    ctx.state.members[b.email] = {
      memberId: id, username: b.email, email: b.email, nickname: b.email, password: b.password,
      region: 'CN', uiLanguage: 'zh-CN', balance: 0,
    };
    ctx.ok({ memberId: id }, '注册成功');
  });
  app.route('GET', '/member/center/profile', (ctx) => {
    const m = ctx.member();
    if (m) ctx.ok(publicMember(m));
  });
  app.route('POST', '/member/auth/recharge-handoff', (ctx) => {
    const m = ctx.member();
    if (!m) return;
    // A one-time token for the web top-up page; the client puts it into the page address.
    ctx.state.handoffSeq = (ctx.state.handoffSeq || 0) + 1;
    const token = `handoff-${m.memberId}-${ctx.state.handoffSeq}`;
    ctx.ok({ token, url: `http://127.0.0.1/recharge?member=${m.memberId}`, expiresIn: 300 });
  });
}

module.exports = { register, initialState, issueToken };
