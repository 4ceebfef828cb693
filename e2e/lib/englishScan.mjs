// Finds Chinese text on the page the member sees in the English interface.
//
// The scan reads, inside the page, every visible text node and the `placeholder`, `title` and
// `aria-label` attributes, and keeps the distinct texts holding a Chinese character (CJK ideographs
// and CJK punctuation). The member's own content is left out: mark any element that shows it (a
// project, character or scene name, script or storyboard text, a file name the member chose) with
// the attribute `data-member-content`; the element, its attributes and everything inside it are
// skipped. An element can mark only its attributes as member content by naming them in the value,
// e.g. `data-member-content="title"` keeps its text in the scan but skips its tooltip.
// The text inside a text field is its value, the member's own, and is never counted.
//
// `scanChinese(wd, regions, memberTexts)` answers {region: [texts]} for named regions of the page:
// each region is a CSS selector (texts inside an earlier region are not counted again in a later
// one), and the region "rest" holds what lies in none of them. `memberTexts` are the member's own
// names that system lines quote ("Submitting 客厅"); they are taken out of a text before it counts.
import { waitFor } from './webdriver.mjs';

const PAGE_SCAN = `
const regions = arguments[0];
const memberTexts = [...(arguments[1] || [])].sort((a, b) => b.length - a.length);
const chinese = /[\\u3000-\\u303f\\u3400-\\u4dbf\\u4e00-\\u9fff\\uf900-\\ufaff\\uff01-\\uff60]/;
const names = Object.keys(regions);
const found = Object.fromEntries([...names, 'rest'].map((name) => [name, new Set()]));
const roots = names.map((name) => [name, [...document.querySelectorAll(regions[name])]]);
const regionOf = (node) => {
  for (const [name, elements] of roots) if (elements.some((root) => root.contains(node))) return name;
  return 'rest';
};
const memberAttributes = (element) => {
  const marked = element.closest('[data-member-content]');
  if (!marked) return null;
  const value = marked.getAttribute('data-member-content');
  // A bare marker (or one on an ancestor) hides the whole element; React writes a bare marker as "true".
  return marked === element && value && value !== 'true' ? value.split(/\\s+/) : 'all';
};
const visible = (element) => {
  if (!element.isConnected) return false;
  const style = getComputedStyle(element);
  if (style.visibility === 'hidden' || style.display === 'none' || Number(style.opacity) === 0) return false;
  return element.getClientRects().length > 0;
};
const keep = (node, text) => {
  const value = String(text ?? '').replace(/\\s+/g, ' ').trim();
  const own = memberTexts.reduce((rest, name) => rest.split(name).join(' '), value);
  if (value && chinese.test(own)) found[regionOf(node)].add(value);
};
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const parent = node.parentElement;
  // A text field's text is its value, which the member writes; its placeholder is scanned below.
  if (!parent || ['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE', 'TEXTAREA'].includes(parent.tagName)) continue;
  if (memberAttributes(parent) === 'all' || !visible(parent)) continue;
  keep(parent, node.nodeValue);
}
for (const element of document.body.querySelectorAll('[placeholder], [title], [aria-label]')) {
  const member = memberAttributes(element);
  if (member === 'all' || !visible(element)) continue;
  for (const attribute of ['placeholder', 'title', 'aria-label']) {
    if (member && member.includes(attribute)) continue;
    keep(element, element.getAttribute(attribute));
  }
}
return Object.fromEntries(Object.entries(found).map(([name, texts]) => [name, [...texts].sort()]));
`;

export async function scanChinese(wd, regions = {}, memberTexts = []) {
  return wd.execute(PAGE_SCAN, [regions, memberTexts]);
}

// What a pass's screens showed that they should not, one line per screen and region, from the totals
// {screen: {found: {region: [texts]}}} a pass keeps; empty when nothing showed.
export function chineseFound(totals) {
  return Object.entries(totals).flatMap(([name, { found }]) =>
    Object.entries(found)
      .filter(([, texts]) => texts.length)
      .map(([region, texts]) => `${name} ${region}: ${texts.join(' | ')}`),
  );
}

// Waits until the page's text has stopped changing between two reads (a section that loads in
// steps), or the timeout passes; answers whether it settled.
export async function waitSettled(wd, { timeout = 15000, interval = 400 } = {}) {
  let last = null;
  try {
    await waitFor(
      async () => {
        const text = await wd.execute('return document.body.innerText');
        const same = text === last;
        last = text;
        return same;
      },
      { timeout, interval },
    );
    return true;
  } catch {
    return false;
  }
}
