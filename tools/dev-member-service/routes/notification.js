// Notification lists, read marks and the /resource/sse event stream.
//
// Rows are keyed by `announcementId`, as the member service sends them for notifications too; the
// stream's payload carries the same number as `notificationId`.
'use strict';

function initialState(state) {
  state.notifications = [
    { announcementId: 1, title: '欢迎使用', content: '欢迎来到开发环境', lang: 'zh-CN', read: false, createTime: '2026-01-01 00:00:00' },
  ];
}

function page(ctx, rows) {
  const pageNum = Number(ctx.query.get('pageNum') || 1);
  const pageSize = Number(ctx.query.get('pageSize') || 10);
  const start = Math.max(0, (pageNum - 1) * pageSize);
  return { rows: rows.slice(start, start + pageSize), total: rows.length };
}

function register(app) {
  app.route('GET', '/member/notification/unread', (ctx) => {
    if (!ctx.member()) return;
    ctx.ok(page(ctx, ctx.state.notifications.filter((n) => !n.read)));
  });
  app.route('GET', '/member/notification/list', (ctx) => {
    if (!ctx.member()) return;
    ctx.ok(page(ctx, ctx.state.notifications));
  });
  app.route('POST', '/member/notification/:id/read', (ctx) => {
    if (!ctx.member()) return;
    const n = ctx.state.notifications.find((x) => String(x.announcementId) === ctx.params.id);
    if (n) n.read = true;
    ctx.ok(null);
  });
  app.route('GET', '/resource/sse', (ctx) => {
    const t = ctx.token && ctx.state.sessions[ctx.token.trim()];
    if (!t) return ctx.send(401, 'Unauthorized', { 'Content-Type': 'text/plain' });
    ctx.res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache', Connection: 'keep-alive' });
    ctx.res.write(': connected\n\n');
    app.sse.add(ctx.res);
    const beat = setInterval(() => ctx.res.write(': ping\n\n'), 15000);
    ctx.res.on('close', () => clearInterval(beat));
  });
  // Development helper: adds a notification {title?, content?, lang?} and pushes it to the open streams.
  app.route('POST', '/__dev/notify', (ctx) => {
    const rows = ctx.state.notifications;
    const id = rows.reduce((max, n) => Math.max(max, Number(n.announcementId) || 0), 0) + 1;
    const b = ctx.json || {};
    rows.unshift({
      announcementId: id, title: b.title || '新通知', content: b.content || '', lang: b.lang || 'zh-CN', read: false,
      createTime: new Date().toISOString().replace('T', ' ').slice(0, 19),
    });
    app.sse.broadcast(`event: notification\nid: ${id}\ndata: ${JSON.stringify({ notificationId: id })}\n\n`);
    ctx.ok({ announcementId: id, notificationId: id });
  });
}

module.exports = { register, initialState };
