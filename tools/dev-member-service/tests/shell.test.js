'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startService } = require('./service');

let svc;
let auth;
before(async () => { svc = await startService(); auth = await svc.signIn(); });
after(() => svc.stop());

test('notification rows are keyed by announcementId, and the stream pushes the same id', async () => {
  const stream = await svc.call('GET', '/resource/sse', undefined, auth);
  const reader = stream.body.getReader();
  let text = '';
  const pushed = await svc.json('POST', '/__dev/notify', { title: '第二条' });
  while (!text.includes('data:')) text += Buffer.from((await reader.read()).value).toString();
  reader.cancel();
  const id = pushed.data.announcementId;
  assert.match(text, new RegExp(`data: \\{"notificationId":${id}\\}`));

  const unread = await svc.json('GET', '/member/notification/unread', undefined, auth);
  assert.deepEqual(unread.data.rows.map((r) => r.announcementId), [id, 1]);
  assert.ok(unread.data.rows.every((r) => typeof r.title === 'string' && r.lang && !('notificationId' in r)));

  await svc.call('POST', `/member/notification/${id}/read`, undefined, auth);
  const after = await svc.json('GET', '/member/notification/unread', undefined, auth);
  assert.deepEqual(after.data.rows.map((r) => r.announcementId), [1]);
});

test('the recharge hand-off answers a token', async () => {
  const a = await svc.json('POST', '/member/auth/recharge-handoff', undefined, auth);
  const b = await svc.json('POST', '/member/auth/recharge-handoff', undefined, auth);
  assert.equal(a.code, 200);
  assert.equal(typeof a.data.token, 'string');
  assert.notEqual(a.data.token, b.data.token);
});
