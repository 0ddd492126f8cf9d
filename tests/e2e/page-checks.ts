// Checks of what a page shows that several specs share.
import { readFileSync } from 'node:fs';
import { expect, type APIRequestContext, type Page } from '@playwright/test';
import { endpoint, ipc } from './bridge-client';

/** Opens the interface in `language` at the window's size (or another one). */
export async function openWith(
  page: Page,
  request: APIRequestContext,
  language: string,
  size = { width: 1100, height: 780 },
) {
  const settings = await ipc(request, 'get_settings', {});
  await ipc(request, 'save_settings', { value: { ...settings, language, autoUpdate: false } });
  await page.setViewportSize(size);
  await page.goto(endpoint().url);
  await expect(page.locator('.shell')).toBeVisible();
  await expect(page.locator('html')).toHaveAttribute('lang', language);
}

// Texts that must show whole: headings, subtitles, buttons, labels, captions, the cleaners' items
// and drive sizes.
const WHOLE_TEXTS =
  '.nav-item .label, .btn, .tb-tool, .page-head h1, .page-head .sub, .hero h2, .hero p, .result-head .sel, .badge, ' +
  '.gtitle, .item .t, .item .s, .modal-title, .toast, .section-label, .loc b, .loc .sub, .loc-txt .s, .chip, ' +
  '.stat-label, .stat-value, .stat-sub, .ov-subline, .kv-label, .kv-value, .drive-label, .drive-free, .drive-paths, ' +
  '.tool-name, .tabs button, .select-label, .status, .svc-btn, .list-row .t, .about-line, .dup-start .btn';

/** What sticks out of the window sideways: boxes past the page's edges, or a page that scrolls sideways. */
export async function outsideWindow(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const bad: string[] = [];
    const content = document.querySelector('.content')!.getBoundingClientRect();
    for (const el of Array.from(document.querySelectorAll<HTMLElement>('.content *'))) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      if (r.left < content.left - 1 || r.right > content.right + 1) bad.push(`${el.tagName.toLowerCase()}.${el.className}`);
    }
    for (const body of Array.from(document.querySelectorAll<HTMLElement>('.page-body, .result-list')))
      if (body.scrollWidth > body.clientWidth + 1) bad.push(`scrolls sideways: ${body.className}`);
    return bad;
  });
}

/** The texts that are cut (wider than their box) or stick out of the window. */
export async function clippedTexts(page: Page): Promise<string[]> {
  return page.evaluate((selector) => {
    const bad: string[] = [];
    const width = window.innerWidth;
    for (const el of Array.from(document.querySelectorAll<HTMLElement>(selector))) {
      const r = el.getBoundingClientRect();
      if (r.width === 0) continue;
      if (el.scrollWidth > el.clientWidth + 1 || r.left < -1 || r.right > width + 1) bad.push(`${el.className}: ${el.textContent}`);
    }
    return bad;
  }, WHOLE_TEXTS);
}

/** The words of the texts that matter which a line break cuts in two ("Stor-age" over two lines). */
export async function brokenWords(page: Page): Promise<string[]> {
  return page.evaluate((selector) => {
    const bad: string[] = [];
    for (const el of Array.from(document.querySelectorAll<HTMLElement>(selector))) {
      if (el.getBoundingClientRect().width === 0) continue;
      // A word's pieces on one line differ in top by a few pixels at most (fonts of two scripts).
      const apart = parseFloat(getComputedStyle(el).fontSize) * 0.6;
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
        // A hyphen is a place to break: the words are what lies between spaces and hyphens.
        for (const word of node.data.matchAll(/[^\s\u2066-\u2069\-\u2010]+/g)) {
          const range = document.createRange();
          range.setStart(node, word.index!);
          range.setEnd(node, word.index! + word[0].length);
          const tops = Array.from(range.getClientRects(), (r) => r.top);
          if (tops.length > 1 && Math.max(...tops) - Math.min(...tops) > apart) bad.push(`${el.className}: ${word[0]}`);
        }
      }
    }
    return bad;
  }, WHOLE_TEXTS);
}

// axe-core's minified build, which the page parses a third faster than the full one.
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

/**
 * The serious and critical findings of axe-core on what the page shows now, or on the part of it
 * `within` selects (an open dialog: the page under it is checked on its own), one line each: the
 * rule, the element and what is wrong with it. axe-core is loaded into the page once per load.
 */
export async function accessibilityFindings(page: Page, within?: string): Promise<string[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  return page.evaluate(async (selector) => {
    // A list that fades in would show its colours half-way: the finite animations end first.
    const finite = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity);
    await Promise.all(finite.map((a) => a.finished.catch(() => {})));
    const axe = (window as unknown as { axe: typeof import('axe-core') }).axe;
    const { violations } = await axe.run(selector ? { include: [selector] } : document, { resultTypes: ['violations'] });
    return violations.flatMap((rule) =>
      rule.nodes
        .filter((node) => node.impact === 'serious' || node.impact === 'critical')
        .map((node) => `${rule.id} ${node.target.join(' ')}: ${node.failureSummary?.replace(/\s+/g, ' ')}`),
    );
  }, within);
}

/**
 * Fails with axe-core's serious and critical findings on what the page (or `within`) shows now.
 * A drop-down's list is in the page only while it is open: where none is open, the first one
 * shown is opened and the check runs again, then it is closed with Escape and the focus put back.
 */
export async function expectAccessible(page: Page, what: string, within?: string) {
  if (within) await expect(page.locator(within)).toBeVisible();
  expect(await accessibilityFindings(page, within), `accessibility of ${what}`).toEqual([]);
  const part = within ? page.locator(within) : page.locator('body');
  const dropDown = part.locator('.select-btn').filter({ visible: true }).first();
  if ((await part.locator('[role=listbox]').count()) > 0 || (await dropDown.count()) === 0) return;
  const before = await page.evaluateHandle(() => document.activeElement);
  await dropDown.click();
  await expect(part.locator('[role=listbox]')).toBeVisible();
  expect(await accessibilityFindings(page, within), `accessibility of ${what} with a drop-down open`).toEqual([]);
  await page.keyboard.press('Escape');
  await expect(part.locator('[role=listbox]')).toHaveCount(0);
  await before.evaluate((e) => (e instanceof HTMLElement && e !== document.body ? e.focus() : (document.activeElement as HTMLElement | null)?.blur()));
  await before.dispose();
}
