// A small W3C WebDriver client: just what the end-to-end tests use.
export class WebDriver {
  constructor(base) {
    this.base = base;
    this.session = null;
    // How each found element was found, so that a stale one can be found again; and what a stale
    // element was found again as.
    this.locators = new Map();
    this.renewed = new Map();
  }

  async request(method, path, body) {
    const res = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json().catch(() => ({}));
    if (!res.ok) {
      const v = json.value || {};
      throw new Error(`${method} ${path}: ${res.status} ${v.error || ''} ${v.message || ''}`);
    }
    return json.value;
  }

  s(path) {
    return `/session/${this.session}${path}`;
  }

  async newSession(capabilities) {
    const value = await this.request('POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    this.session = value.sessionId;
    return value;
  }

  async deleteSession() {
    if (!this.session) return;
    await this.request('DELETE', this.s('')).catch(() => {});
    this.session = null;
  }

  url() { return this.request('GET', this.s('/url')); }
  navigate(url) { return this.request('POST', this.s('/url'), { url }); }
  handles() { return this.request('GET', this.s('/window/handles')); }
  handle() { return this.request('GET', this.s('/window')); }
  switchTo(handle) { return this.request('POST', this.s('/window'), { handle }); }
  // Without compositing the web view takes its snapshot at the page's next paint, and a settled page
  // paints none: a pixel that all but no one sees changes each frame until the snapshot is in.
  async screenshot() {
    const nudge = (on) =>
      this.execute(
        `let dot = document.getElementById("__e2e-paint");
        if (!arguments[0]) { dot?.remove(); return; }
        if (dot) return;
        dot = document.createElement("div");
        dot.id = "__e2e-paint";
        dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647;background:#000;opacity:0.01";
        document.documentElement.append(dot);
        const step = () => { if (!dot.isConnected) return; dot.style.opacity = dot.style.opacity === "0.01" ? "0.02" : "0.01"; requestAnimationFrame(step); };
        requestAnimationFrame(step);`,
        [on],
      ).catch(() => {});
    const shot = this.request('GET', this.s('/screenshot'));
    await nudge(true);
    try {
      return await shot;
    } finally {
      await nudge(false);
    }
  }

  execute(script, args = []) {
    return this.request('POST', this.s('/execute/sync'), { script, args });
  }

  // `script` is the body of an async function; its result comes back as {ok, value} or {ok: false, error}.
  async run(script, args = []) {
    const wrapped = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${script} })(...Array.from(arguments).slice(0, -1))
        .then(value => done({ ok: true, value }), error => done({ ok: false, error: typeof error === 'string' ? error : String(error && error.message || error) }));`;
    return this.request('POST', this.s('/execute/async'), { script: wrapped, args });
  }

  async locate(locator) {
    const element = WebDriver.idOf(await this.request('POST', this.s('/element'), locator));
    if (element) this.locators.set(element, locator);
    return element;
  }

  find(css) { return this.locate({ using: 'css selector', value: css }); }
  findXPath(xpath) { return this.locate({ using: 'xpath', value: xpath }); }

  // The element whose own text contains `text` (innermost match), e.g. a button by its label.
  findByText(text, tag = '*') {
    const literal = text.includes('"') ? `'${text}'` : `"${text}"`;
    return this.findXPath(`//${tag}[contains(normalize-space(.), ${literal}) and not(.//${tag}[contains(normalize-space(.), ${literal})])]`);
  }

  // Types as a user would (key events), so controlled React inputs see every change.
  type(element, text, { timeout = 15000 } = {}) {
    return this.act(element, (el) => this.request('POST', this.s(`/element/${el}/value`), { text }), timeout);
  }
  clear(element, { timeout = 15000 } = {}) {
    return this.act(element, (el) => this.request('POST', this.s(`/element/${el}/clear`), {}), timeout);
  }

  // An element as a script argument (WebKit's reference key).
  static ref(element) {
    return { 'element-6066-11e4-a52e-4f735466cecf': element };
  }

  // The element of a reference the driver answered (a found element, or one a script returned).
  static idOf(ref) {
    return ref && typeof ref === 'object' ? Object.values(ref)[0] : null;
  }

  // Waits out what covers the element for a while (a closing panel, a toast) without moving the
  // pointer over it: a hovered toast would never time out.
  click(element, { timeout = 15000 } = {}) {
    return this.act(element, (el) => this.request('POST', this.s(`/element/${el}/click`), {}), timeout);
  }

  // Runs an element command, waiting out for up to `timeout` ms what a page still settling causes:
  // an element not interactable yet (a dialog still opening, or cut off by a scroll box), covered (a closing panel, a toast), or
  // replaced by a re-render (found again the way it was found). None of these delivers the command,
  // so trying again never doubles a click or a key.
  async act(element, command, timeout) {
    const end = Date.now() + timeout;
    let el = this.renewed.get(element) ?? element;
    for (;;) {
      let error;
      try {
        return await command(el);
      } catch (e) {
        error = e;
      }
      const left = end - Date.now();
      if (left <= 0 || !/element not interactable|element click intercepted|stale element reference/.test(error.message)) throw error;
      if (/stale element reference/.test(error.message)) {
        const locator = this.locators.get(el);
        if (!locator) throw error;
        const again = await this.locate(locator).catch(() => null);
        if (again) {
          this.renewed.set(element, again);
          el = again;
          continue;
        }
      } else if (/click intercepted/.test(error.message)) {
        await waitFor(
          () =>
            this.execute(
              `const el = arguments[0]; const r = el.getBoundingClientRect();
               const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
               return !!top && (el === top || el.contains(top));`,
              [WebDriver.ref(el)],
            ),
          { timeout: left },
        ).catch(() => {});
        continue;
      }
      await new Promise((r) => setTimeout(r, 100));
      // The driver does not scroll an element that is partly in view, and one scrolled to before
      // the content above it had loaded can stay cut off at the scroll box's edge.
      await this.execute('arguments[0].scrollIntoView({ block: "center" })', [WebDriver.ref(el)]).catch(() => {});
    }
  }

  text(element) { return this.request('GET', this.s(`/element/${element}/text`)); }
}

export async function waitFor(fn, { timeout = 15000, interval = 100 } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, interval));
  }
  throw last || new Error('timed out');
}
