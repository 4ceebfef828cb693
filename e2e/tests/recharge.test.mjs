// The recharge window in the real application against the development member service: a fuel pack
// paid (and one closed) by the service, and a subscription order left unpaid.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, saveShot, startApp, startDevService } from '../lib/app.mjs';
import { WebDriver, waitFor } from '../lib/webdriver.mjs';
import { signIn, waitText as waitPageText, watchText } from '../lib/workspace.mjs';

const ESCAPE = '\uE00C';

describe('recharge window', () => {
  let service;
  let app;
  let wd;
  let mainHandle;

  const control = (method, route, body) => service.control(method, route, body);
  const requestsTo = async (method, pathname) => (await service.requests()).filter((r) => r.method === method && r.path === pathname);
  const pageText = () => wd.execute('return document.body.innerText');
  const waitText = (text, timeout = 20000) => waitPageText(wd, text, { timeout });

  // The content of the one QR code the window shows, read from a screenshot as a phone would; a
  // panel still sliding in reads as no code, so it is asked again for a while (on a busy machine a
  // screenshot and its decoding take seconds).
  const decodeShownQr = () =>
    waitFor(
      async () => {
        const file = path.join(app.home, `qr-${Date.now()}.png`);
        fs.writeFileSync(file, Buffer.from(await wd.screenshot(), 'base64'));
        return execFileSync('zbarimg', ['--quiet', '--raw', file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
      },
      { timeout: 20000, interval: 250 },
    );

  before(async () => {
    service = await startDevService();
    // The service's fuel-pack amounts, with entries the window must drop.
    const state = await control('GET', '/__control/state');
    await control('POST', '/__control/state', {
      config: { ...state.config, pay_order_prices: JSON.stringify({ amounts: [30, '88', -5, 'abc'] }) },
    });
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);

    // Opened the way a member opens it: the header's recharge button in the main window.
    await wd.navigate('app://localhost/index.html');
    await waitFor(() => wd.execute('return !!document.querySelector("[data-view=\\"main\\"] header button[title=\\"充值\\"]")'), { timeout: 20000 });
    mainHandle = await wd.handle();
    await wd.click(await wd.find('header button[title="充值"]'));
    const rechargeHandle = await waitFor(async () => (await wd.handles()).find((h) => h !== mainHandle), { timeout: 20000 });
    await wd.switchTo(rechargeHandle);
    await waitFor(() => wd.execute('return location.search.includes("view=recharge") && !!document.querySelector("[data-view=\\"recharge\\"]")'), {
      timeout: 20000,
    });
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('a fuel pack shows its QR code, then the paid state once the service has it paid; a closed order shows as closed', async () => {
    await wd.click(await wd.findByText('加油包', 'button'));
    await waitFor(() => wd.execute('return document.querySelector("[data-fuel-pack-status]")?.offsetParent !== null'));
    const amountButtons = () =>
      wd.execute('return [...document.querySelectorAll("[data-fuel-pack-status] button[aria-pressed]")].map((b) => b.innerText.split("\\n")[0].trim())');
    // Only the usable amounts of the service's list, the first one selected.
    assert.deepEqual(await waitFor(async () => ((await amountButtons()).length > 0 ? amountButtons() : null)), ['¥30', '¥88']);
    assert.equal(await wd.execute('return document.querySelector("[data-fuel-pack-status] button[aria-pressed=\\"true\\"]")?.innerText.includes("¥30")'), true);

    const pick = async (label) => {
      const button = await wd.execute(
        'return [...document.querySelectorAll("[data-fuel-pack-status] button[aria-pressed]")].find((b) => b.innerText.startsWith(arguments[0]))',
        [label],
      );
      await wd.click(WebDriver.idOf(button));
    };
    const qrSelector = '[data-fuel-pack-status="waiting"] img[alt="微信支付二维码"]';
    const orderFor = async (fen) => {
      const orders = Object.values((await control('GET', '/__control/state')).payOrders);
      return orders.find((o) => o.amount === fen);
    };

    await pick('¥88');
    await waitFor(() => wd.execute('const img = document.querySelector(arguments[0]); return !!img && img.complete && img.naturalWidth > 0', [qrSelector]), {
      timeout: 20000,
    });
    assert.match(await pageText(), /请使用微信扫码支付/);
    assert.match(await pageText(), /剩余时间：0[23]:\d\d/);
    await saveShot(wd, 'recharge-zh.png');

    const [created] = await requestsTo('POST', '/pay/wechat/createQrCode');
    assert.deepEqual(JSON.parse(created.body), { memberId: 12345, amount: 8800, subject: '积分加油包', body: '购买88元积分加油包', orderType: 'fuel_pack' });
    const order = await orderFor(8800);
    assert.ok(order, 'the service holds the order');
    // The picture in the window carries the order's payment link.
    assert.equal(await decodeShownQr(), order.codeUrl);

    // The window keeps asking while the order is open, and shows no success.
    await waitFor(async () => (await requestsTo('GET', `/pay/wechat/queryPayOrder/${order.orderNo}`)).length >= 1, { timeout: 10000 });
    assert.equal(await wd.execute('return document.querySelector("[data-fuel-pack-status]").dataset.fuelPackStatus'), 'waiting');

    const paid = await control('POST', `/__dev/pay/${order.orderNo}`);
    assert.equal(paid.code, 200, JSON.stringify(paid));
    await waitFor(() => wd.execute('return document.querySelector("[data-fuel-pack-status]").dataset.fuelPackStatus === "success"'), { timeout: 15000 });
    const paidText = await pageText();
    assert.match(paidText, /支付成功/);
    assert.match(paidText, /88元加油包购买成功/);
    assert.equal(await wd.execute('return !!document.querySelector("[data-fuel-pack-status] img[alt=\\"微信支付二维码\\"]")'), false);
    await saveShot(wd, 'recharge-paid-zh.png');
    // Polling stops once paid.
    const queriesAtSuccess = (await requestsTo('GET', `/pay/wechat/queryPayOrder/${order.orderNo}`)).length;
    await new Promise((r) => setTimeout(r, 3500));
    assert.equal((await requestsTo('GET', `/pay/wechat/queryPayOrder/${order.orderNo}`)).length, queriesAtSuccess);

    // Another order, closed by the service instead.
    await pick('¥30');
    await waitFor(() => wd.execute('return !!document.querySelector(arguments[0])', [qrSelector]), { timeout: 20000 });
    const closing = await orderFor(3000);
    assert.ok(closing);
    await control('POST', `/__dev/pay/${closing.orderNo}`, { status: 30 });
    await waitFor(() => wd.execute('return document.querySelector("[data-fuel-pack-status]").dataset.fuelPackStatus === "failed"'), { timeout: 15000 });
    assert.match(await pageText(), /订单已关闭/);
    assert.doesNotMatch(await pageText(), /30元加油包购买成功/);
  });

  test('leaving the subscription payment panel while the order waits closes it on the service; a paid order completes', async () => {
    await wd.click(await wd.findByText('会员订阅', 'button'));
    await waitFor(() => wd.execute('return !!document.querySelector("[data-subscription-panel]")'), { timeout: 20000 });

    const startOrder = async () => {
      const before = Object.keys((await control('GET', '/__control/state')).shell.subscriptionOrders);
      await wd.click(await wd.find('[data-subscription-panel] button[aria-label="订阅 基础版"]'));
      await waitFor(
        () =>
          wd.execute(
            'const p = document.querySelector("[data-subscription-status=\\"WAIT_PAY\\"]"); const img = p?.querySelector("img[alt=\\"微信支付二维码\\"]"); return !!img && img.complete && img.naturalWidth > 0',
          ),
        { timeout: 20000 },
      );
      const orders = (await control('GET', '/__control/state')).shell.subscriptionOrders;
      const no = Object.keys(orders).find((k) => !before.includes(k));
      assert.ok(no, 'the service holds a new order');
      assert.equal(orders[no].status, 'WAIT_PAY');
      const shown = await pageText();
      assert.ok(shown.includes(`订单号：${no}`), shown);
      assert.match(shown, /剩余时间：0[23]:\d\d/);
      return { no, order: orders[no] };
    };

    const ways = [
      ['the back button', async () => wd.click(await wd.find('[role="dialog"] button[aria-label="关闭"]'))],
      ['the Escape key', async () => wd.type(await wd.find('[role="dialog"] button[aria-label="关闭"]'), ESCAPE)],
    ];
    for (const [way, leave] of ways) {
      const { no, order } = await startOrder();
      if (way === 'the back button') {
        assert.equal(await decodeShownQr(), `weixin://wxpay/bizpayurl?pr=${no}`);
        assert.equal(order.productCode, 'BASIC_M1');
        await saveShot(wd, 'subscription-wait-zh.png');
      }
      // The closing toast lasts two seconds: it is looked for from before the panel is left, not
      // only after the close request and the dialog's exit have been seen.
      const closedToast = await watchText(wd, '订阅订单已关闭。', { timeout: 20000 });
      await leave();
      const closePath = `/member/subscription/orders/${no}/close`;
      await waitFor(async () => (await requestsTo('POST', closePath)).length > 0, { timeout: 20000 });
      await waitFor(() => wd.execute('return !document.querySelector("[role=\\"dialog\\"]")'), { timeout: 20000 });
      await closedToast();
      assert.equal((await control('GET', '/__control/state')).shell.subscriptionOrders[no].status, 'CLOSED', way);
      assert.equal((await requestsTo('POST', closePath)).length, 1, `${way}: one close request`);
    }

    // A paid order is not closed on leaving: it completes and the panel returns to the plans.
    const { no } = await startOrder();
    await control('POST', `/__dev/subscription/${no}`, { status: 'FULFILLED' });
    await waitText('会员已开通，订阅积分已到账。');
    await waitFor(() => wd.execute('return !document.querySelector("[role=\\"dialog\\"]")'), { timeout: 15000 });
    await waitFor(async () => !!(await wd.execute('return document.querySelector("[data-membership-summary]")?.innerText.includes("基础版")')), { timeout: 10000 });
    assert.equal(await wd.execute('return document.querySelector("button[aria-label=\\"当前套餐不可重复购买 基础版\\"]")?.disabled'), true);
    assert.equal((await requestsTo('POST', `/member/subscription/orders/${no}/close`)).length, 0);
  });
});
