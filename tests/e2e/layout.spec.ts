// How the pages look in a small window, right to left, and where the browser cannot do what the
// program's window does. Read-only: nothing on the machine is cleaned, deleted or moved.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { ipc } from './bridge-client';
import { brokenWords, clippedTexts, expectAccessible, openWith, outsideWindow } from './page-checks';

const screens = resolve(__dirname, '../../build/e2e-screens');
mkdirSync(screens, { recursive: true });
const DOCUMENTS = 'C:\\Users\\me\\Documents';
const DOWNLOADS = 'C:\\Users\\me\\Downloads';
const SMALL = { width: 900, height: 600 };
const SMALLEST = { width: 800, height: 600 };

test.afterAll(async ({ request }) => {
  const settings = await ipc(request, 'get_settings', {});
  await ipc(request, 'save_settings', { value: { ...settings, language: 'en' } });
});

async function answerFolderDialog(page: Page, answer: string[]) {
  await page.route('**/ipc', async (route) => {
    if (route.request().postDataJSON()?.cmd !== 'plugin:dialog|open') return route.continue();
    await route.fulfill({ json: { ok: true, value: answer } });
  });
}

// Whether two boxes overlap.
const overlap = (a: DOMRect, b: DOMRect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

for (const language of ['en', 'ug', 'ar', 'tr'] as const) {
  test(`${language}: no text that matters is cut in a 900 × 600 window`, async ({ page, request }) => {
    await openWith(page, request, language, SMALL);
    for (const id of ['cleaner', 'duplicates', 'migrator'] as const) {
      await page.click(`.nav-item[data-page=${id}]`);
      await expect(page.locator(`.page[data-page=${id}]`)).toBeVisible();
      if (id === 'duplicates') {
        // C:, D:, E: and F: (also mounted at C:\Mounts\Backup, shown once).
        await expect(page.locator('[data-testid=dup-location][data-kind=drive]')).toHaveCount(4);
        await expect(page.locator('[data-testid=dup-location][data-path="F:\\\\"] [data-testid=dup-location-paths]')).toContainText(
          'C:\\Mounts\\Backup',
        );
        // Start Scan stays in sight.
        const start = await page.getByTestId('dup-start').boundingBox();
        expect(start!.y + start!.height).toBeLessThanOrEqual(SMALL.height);
      }
      if (id === 'migrator') await expect(page.locator('[data-testid=mig-row]').first()).toBeVisible();
      expect(await clippedTexts(page), `${language} ${id}`).toEqual([]);
      await page.screenshot({ path: `${screens}/${language}-900x600-${id}.png`, animations: 'disabled' });
      if (id === 'cleaner') {
        await page.click('.start-scan');
        await expect(page.locator('.result-head')).toBeVisible({ timeout: 20_000 });
        expect(await clippedTexts(page), `${language} cleaner results`).toEqual([]);
        await page.screenshot({ path: `${screens}/${language}-900x600-cleaner-results.png`, animations: 'disabled' });
      }
    }
  });
}

// Every page, and each tab of the optimizer, at the program's own size and in a small window.
const VIEWS = [
  ['overview', ''],
  ['cleaner', ''],
  ['duplicates', ''],
  ['privacy', ''],
  ['migrator', ''],
  ['optimizer', 'startup'],
  ['optimizer', 'services'],
  ['optimizer', 'menu'],
  ['winupdate', ''],
  ['settings', ''],
] as const;
const SIZES = [{ width: 1100, height: 780 }, SMALL, SMALLEST];

for (const language of ['en', 'ug', 'ar', 'tr'] as const) {
  test(`${language}: every page keeps its texts whole and inside the window at 1100 × 780, 900 × 600 and 800 × 600`, async ({ page, request }) => {
    test.setTimeout(180_000);
    for (const size of SIZES) {
      await openWith(page, request, language, size);
      for (const [id, tab] of VIEWS) {
        const name = `${language} ${size.width}x${size.height} ${id}${tab ? ` ${tab}` : ''}`;
        await page.click(`.nav-item[data-page=${id}]`);
        await expect(page.locator(`.page[data-page=${id}]`)).toBeVisible();
        if (tab) {
          await page.click(`.tabs [data-tab=${tab}]`);
          await expect(page.locator('.result-list .card').first()).toBeVisible();
        }
        if (id === 'overview') await expect(page.locator('[data-testid=ov-drives] .drive').first()).toBeVisible();
        if (id === 'duplicates') await expect(page.locator('[data-testid=dup-location][data-kind=drive]').first()).toBeVisible();
        await page.waitForTimeout(400);
        expect(await clippedTexts(page), name).toEqual([]);
        expect(await outsideWindow(page), name).toEqual([]);
        // Labels break between their words, never inside one.
        expect(await brokenWords(page), name).toEqual([]);
        // Names, roles and contrast, once per page, in a language of each direction.
        if (size === SIZES[0] && (language === 'en' || language === 'ar')) await expectAccessible(page, name);
        await page.screenshot({ path: `${screens}/${language}-${size.width}x${size.height}-${id}${tab ? `-${tab}` : ''}.png`, animations: 'disabled' });
      }
    }
  });
}

for (const language of ['en', 'ug', 'ar', 'tr'] as const) {
  test(`${language}: at 800 × 600 the cleaners' items keep their titles whole, Caution beside or under its title`, async ({ page, request }) => {
    await openWith(page, request, language, SMALLEST);
    for (const id of ['cleaner', 'privacy'] as const) {
      const name = `${language} ${id} results`;
      await page.click(`.nav-item[data-page=${id}]`);
      await page.click('.start-scan');
      await expect(page.locator('.result-head')).toBeVisible({ timeout: 20_000 });
      await page.waitForTimeout(400);
      expect(await clippedTexts(page), name).toEqual([]);
      expect(await brokenWords(page), name).toEqual([]);
      expect(await outsideWindow(page), name).toEqual([]);
      await page.screenshot({ path: `${screens}/${language}-800x600-${id}-results.png`, animations: 'disabled' });
    }
    // The items that delete saved passwords, one a browser: their badges show clear of the titles.
    const items = page.locator('.item:has(.badge.warn)');
    await expect(items.first()).toBeVisible();
    for (const item of await items.all()) {
      const [title, badge] = await Promise.all(
        ['.t', '.badge.warn'].map((part) => item.locator(part).evaluate((e) => e.getBoundingClientRect().toJSON())),
      );
      expect(overlap(title, badge)).toBe(false);
    }
    await items.first().scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${screens}/${language}-800x600-privacy-caution.png`, animations: 'disabled' });
  });
}

// The Overview's cards of a row keep their figures and bars at one height, whatever each says.
for (const language of ['en', 'ar'] as const) {
  test(`${language}: the Overview's cards of a row line up at 800 × 600 and wider`, async ({ page, request }) => {
    for (const size of [SMALLEST, SMALL, { width: 1100, height: 780 }, { width: 1280, height: 800 }, { width: 1920, height: 1080 }]) {
      const name = `${language} ${size.width}x${size.height}`;
      await openWith(page, request, language, size);
      // Every card has its figures: the live ones arrive last.
      await expect(page.locator('.stat-sub')).toHaveCount(4);
      for (const sub of await page.locator('.stat-sub').all()) await expect(sub).not.toBeEmpty();
      await page.waitForTimeout(400);
      const rows = await page.locator('.stat').evaluateAll((cards) => {
        const top = (card: Element, part: string) => Math.round(card.querySelector(part)!.getBoundingClientRect().top);
        const byRow = new Map<number, { value: number; bar: number }[]>();
        for (const card of cards) {
          const row = Math.round(card.getBoundingClientRect().top);
          byRow.set(row, [...(byRow.get(row) ?? []), { value: top(card, '.stat-value'), bar: top(card, '.stat-track') }]);
        }
        return Array.from(byRow.values());
      });
      expect(rows.flat(), name).toHaveLength(4);
      for (const row of rows) {
        expect(new Set(row.map((card) => card.value)).size, `${name}: figures`).toBe(1);
        expect(new Set(row.map((card) => card.bar)).size, `${name}: bars`).toBe(1);
      }
      await page.screenshot({ path: `${screens}/${language}-${size.width}x${size.height}-overview-cards.png`, animations: 'disabled' });
    }
  });
}

// Whole lines an element's text takes.
const lines = (page: Page, selector: string) =>
  page.locator(selector).evaluateAll((list) =>
    list.map((e) => Math.round(e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight))),
  );

test('ug: at 800 × 600 the Overview, the duplicate results and the services keep their texts readable', async ({ page, request }) => {
  await openWith(page, request, 'ug', SMALLEST);
  // The Overview's buttons go under its headline rather than squeezing it to a word a line.
  await expect(page.getByTestId('ov-scan')).toBeVisible();
  expect(Math.max(...(await lines(page, '[data-testid=ov-headline]')))).toBeLessThanOrEqual(3);
  await page.click('.nav-item[data-page=duplicates]');
  const drives = page.locator('[data-testid=dup-location][data-kind=drive]');
  await expect(drives).toHaveCount(4);
  for (const drive of await drives.all()) await drive.click();
  await page.getByTestId('dup-start').click();
  await expect(page.getByTestId('dup-results')).toBeVisible({ timeout: 20_000 });
  await page.getByTestId('dup-file').nth(1).click();
  await expect(page.getByTestId('dup-delete')).toBeEnabled();
  expect(await outsideWindow(page)).toEqual([]);
  expect(await clippedTexts(page)).toEqual([]);
  // The summary keeps a readable width: no more than two lines.
  expect(Math.max(...(await lines(page, '[data-testid=dup-summary]')))).toBeLessThanOrEqual(2);
  await page.screenshot({ path: `${screens}/ug-800x600-duplicates-results.png`, animations: 'disabled' });

  await page.click('.nav-item[data-page=optimizer]');
  await page.click('.tabs [data-tab=services]');
  const names = page.locator('[data-testid=service-row] .t');
  await expect(names.first()).toBeVisible();
  // The controls go under the name rather than squeezing it to a word a line.
  const widths = await names.evaluateAll((list) => list.map((e) => e.getBoundingClientRect().width));
  expect(Math.min(...widths)).toBeGreaterThanOrEqual(300);
  expect(Math.max(...(await lines(page, '[data-testid=service-row] .t')))).toBeLessThanOrEqual(2);
  expect(await outsideWindow(page)).toEqual([]);
  await page.screenshot({ path: `${screens}/ug-800x600-services.png`, animations: 'disabled' });
});

test('tr: the services line up their controls and the start-type menu fits its longest choice', async ({ page, request }) => {
  await openWith(page, request, 'tr');
  await page.click('.nav-item[data-page=optimizer]');
  await page.click('.tabs [data-tab=services]');
  const rows = page.getByTestId('service-row');
  await expect(rows.first()).toBeVisible();
  const starts = await rows.evaluateAll((list) =>
    list.map((row) => [row.querySelector('.status')!, row.querySelector('.svc-btn')!].map((e) => Math.round(e.getBoundingClientRect().left))),
  );
  expect(new Set(starts.map(([status]) => status)).size).toBe(1);
  expect(new Set(starts.map(([, button]) => button)).size).toBe(1);
  // The longest choice, "Otomatik (gecikmeli)", shows whole in the box and in the open menu.
  const select = page.locator('.svc-list .select').first();
  await select.locator('.select-btn').click();
  const cut = await select.evaluate((box) =>
    Array.from(box.querySelectorAll<HTMLElement>('.select-opt, .select-label'))
      .filter((e) => e.scrollWidth > e.clientWidth + 1 || e.getBoundingClientRect().height > 40)
      .map((e) => e.textContent),
  );
  expect(cut).toEqual([]);
  await expect(select.locator('.select-opt')).toContainText(['Otomatik (gecikmeli)']);
});

test('ar: English service texts keep their beginning and a drive letter keeps its order', async ({ page, request }) => {
  await openWith(page, request, 'ar', SMALL);
  await expect(page.locator('.stat.orange .stat-label')).toHaveText('التخزين (\u2066C:\u2069)');
  await page.click('.nav-item[data-page=optimizer]');
  await page.click('.tabs [data-tab=services]');
  const description = page.getByTestId('service-row').first().locator('.s');
  await expect(description).toBeVisible();
  // Read left to right, aligned with the page's start side, cut at its own end.
  expect(await description.evaluate((e) => [getComputedStyle(e).direction, getComputedStyle(e).textAlign])).toEqual(['ltr', 'right']);
});

test('ar: dates, paths and drive cards read right to left', async ({ page, request }) => {
  await openWith(page, request, 'ar');
  await page.click('.nav-item[data-page=duplicates]');
  await page.locator('[data-testid=dup-location][data-kind=home]').click();
  await answerFolderDialog(page, [DOCUMENTS, DOWNLOADS]);
  await page.getByTestId('dup-add-folder').click();
  await expect(page.locator('[data-testid=dup-location][data-kind=folder]')).toHaveCount(2);
  await expectAccessible(page, 'ar duplicates with folders');
  await page.getByTestId('dup-start').click();
  await expect(page.getByTestId('dup-results')).toBeVisible({ timeout: 20_000 });
  await expectAccessible(page, 'ar duplicate results');
  const date = page.locator('[data-testid=dup-file] .date').first();
  // An Arabic date keeps its own right-to-left order, its marks included.
  expect(await date.evaluate((e) => getComputedStyle(e).direction)).toBe('rtl');
  expect(await date.textContent()).toMatch(/\u200f/);
  await page.screenshot({ path: `${screens}/ar-duplicates-results.png`, animations: 'disabled' });

  // The browser cannot open Explorer: the page says so.
  await page.getByTestId('dup-reveal').first().click();
  await expect(page.locator('.toast')).toHaveText('غير متاح في المتصفح: افتح نافذة Orvik Cleaner لاستخدام هذا.');
  await page.getByTestId('dup-file').nth(1).click();
  await page.getByTestId('dup-delete').click();
  await expect(page.locator('.modal')).toBeVisible();
  await expectAccessible(page, 'ar deletion confirmation', '.modal');
  await page.keyboard.press('Escape');

  await page.click('.nav-item[data-page=migrator]');
  const card = page.locator('.loc.on');
  await expect(card).toBeVisible();
  const label = await card.locator('b').evaluate((e) => {
    const range = document.createRange();
    range.selectNodeContents(e);
    return range.getBoundingClientRect().toJSON();
  });
  const check = await card.locator('.loc-check').evaluate((e) => e.getBoundingClientRect().toJSON());
  expect(overlap(label, check)).toBe(false);
  // A row's path starts at the right edge of its line, as the title above it does.
  const row = page.locator('[data-testid=mig-row]').first();
  const [text, line] = await row.locator('.s').evaluate((e) => {
    const range = document.createRange();
    range.selectNodeContents(e);
    return [range.getBoundingClientRect().right, e.getBoundingClientRect().right];
  });
  expect(Math.abs(line - text)).toBeLessThan(2);
  await page.screenshot({ path: `${screens}/ar-migrator.png`, animations: 'disabled' });
  await page.getByTestId('mig-move').first().click();
  await expect(page.locator('.modal')).toBeVisible();
  await expectAccessible(page, 'ar folder move dialog', '.modal');
  await page.keyboard.press('Escape');
});

test('ug: a rule name that starts with a dot keeps it in front', async ({ page, request }) => {
  await openWith(page, request, 'ug');
  await page.click('.nav-item[data-page=cleaner]');
  await page.click('.start-scan');
  await expect(page.locator('.result-head')).toBeVisible({ timeout: 20_000 });
  const name = page.locator('.item .t bdi', { hasText: /^\.Thumbnails/ });
  await expect(name).toHaveCount(1);
  expect(await name.evaluate((e) => getComputedStyle(e).direction)).toBe('ltr');
  await name.scrollIntoViewIfNeeded();
  await page.screenshot({ path: `${screens}/ug-cleaner-dot-name.png`, animations: 'disabled' });

  // The Recycle Bin's details list its items by the names they had, as many as its row counts.
  const bin = page.locator('.item[data-id=sys_recycle_bin]');
  const count = Number(((await bin.locator('.count').textContent()) ?? '').replace(/\D/g, ''));
  expect(count).toBeGreaterThanOrEqual(4);
  await bin.locator('.details-btn').click();
  const rows = page.locator('.modal .detail .path');
  await expect(rows).toHaveCount(count);
  await expect(rows.filter({ hasText: 'C:\\Users\\me\\Documents\\old draft.docx' })).toHaveCount(1);
  await expect(page.locator('.modal .note')).toHaveCount(0);
});

test('en: the folder picker says it is not available in the browser', async ({ page, request }) => {
  await openWith(page, request, 'en');
  await page.click('.nav-item[data-page=duplicates]');
  await page.getByTestId('dup-add-folder').click();
  await expect(page.locator('.toast')).toHaveText('Not available in the browser: open the Orvik Cleaner window to use this.');
  await expect(page.locator('[data-testid=dup-location][data-kind=folder]')).toHaveCount(0);
});

test('en: rows, group heads and check boxes answer the keyboard', async ({ page, request }) => {
  await openWith(page, request, 'en');
  await page.click('.nav-item[data-page=cleaner]');
  await page.click('.start-scan');
  await expect(page.locator('.result-head')).toBeVisible({ timeout: 20_000 });
  await page.locator('.clean-now').focus();
  // Clean Now, then the first group's check box, its head, its first row.
  for (let i = 0; i < 3; i++) await page.keyboard.press('Tab');
  const row = page.locator('.item').first().getByRole('checkbox');
  await expect(row).toBeFocused();
  const before = await row.getAttribute('aria-checked');
  await page.keyboard.press('Space');
  await expect(row).toHaveAttribute('aria-checked', before === 'true' ? 'false' : 'true');
  await page.keyboard.press('Shift+Tab');
  await expect(page.locator('.group-head [role=button]').first()).toBeFocused();
  await page.keyboard.press('Shift+Tab');
  await expect(page.locator('.group-head [role=checkbox]').first()).toBeFocused();
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await expect(page.locator('.group').first()).toHaveClass(/collapsed/);
});
