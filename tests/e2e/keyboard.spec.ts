// The interface by keyboard alone: a danger confirmation, a dialog, the Toolbox popover and a
// drop-down. Nothing on the machine is cleaned: every confirmation is left with Escape.
import { expect, test, type Page } from '@playwright/test';
import { ipc } from './bridge-client';
import { expectAccessible, openWith } from './page-checks';

test.afterAll(async ({ request }) => {
  const settings = await ipc(request, 'get_settings', {});
  await ipc(request, 'save_settings', { value: { ...settings, language: 'en' } });
});

/** What has the focus: its test id, tool, class or text, and whether it lies in an open dialog. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const e = document.activeElement as HTMLElement | null;
    return {
      body: !e || e === document.body,
      inDialog: !!e?.closest('.modal'),
      inPopover: !!e?.closest('.popover'),
      id: e?.dataset.testid ?? e?.dataset.tool ?? '',
      text: (e?.textContent ?? '').trim(),
      className: e?.className ?? '',
    };
  });

async function tabUntil(page: Page, what: (f: Awaited<ReturnType<typeof focused>>) => boolean, most = 40) {
  for (let i = 0; i < most; i++) {
    await page.keyboard.press('Tab');
    if (what(await focused(page))) return;
  }
  throw new Error('not reached by Tab');
}

test('en: Smart Scan, the Clean Now confirmation and its focus, by keyboard', async ({ page, request }) => {
  await openWith(page, request, 'en');
  await tabUntil(page, (f) => f.id === 'ov-scan');
  await page.keyboard.press('Enter');
  // The pressed button is replaced while the scan runs: the focus stays in the hero, not on the body.
  await expect(page.getByTestId('ov-scan')).toHaveCount(0);
  expect((await focused(page)).body).toBe(false);
  await expect(page.getByTestId('ov-clean')).toBeVisible({ timeout: 20_000 });
  await tabUntil(page, (f) => f.id === 'ov-clean', 3);

  await page.keyboard.press('Enter');
  const modal = page.locator('.modal');
  await expect(modal).toBeVisible();
  // Cancel has the focus, so Enter cannot clean unseen.
  await expect(modal.getByRole('button', { name: 'Cancel' })).toBeFocused();
  // Tab stays in the dialog: Clean Now, then round to the close cross and on to Cancel.
  for (const expected of ['Clean Now', '', 'Cancel']) {
    await page.keyboard.press('Tab');
    const f = await focused(page);
    expect(f.inDialog).toBe(true);
    expect(f.text).toBe(expected);
  }
  await page.keyboard.press('Shift+Tab');
  expect((await focused(page)).inDialog).toBe(true);
  await page.keyboard.press('Escape');
  await expect(modal).toHaveCount(0);
  // Back on the button that opened it; nothing was cleaned.
  await expect(page.getByTestId('ov-clean')).toBeFocused();
  await expect(page.getByTestId('ov-headline')).toHaveText(/can be cleaned$/);
});

test('en: the Toolbox popover and its scheduled-shutdown dialog, by keyboard', async ({ page, request }) => {
  await openWith(page, request, 'en');
  await tabUntil(page, (f) => f.className.includes('tb-tool'));
  await page.keyboard.press('Enter');
  const popover = page.getByTestId('toolbox');
  // The popover takes the focus on its first control, and its controls follow its button.
  await expect(popover.locator('[role=switch]')).toBeFocused();
  let f = await focused(page);
  expect(f.inPopover).toBe(true);
  await page.keyboard.press('Shift+Tab');
  await expect(page.locator('.tb-tool')).toBeFocused();
  await page.keyboard.press('Tab');
  await tabUntil(page, (x) => x.id === 'shutdown', 2);

  // The dialog takes the focus, keeps Tab inside and gives it back after Escape.
  await page.keyboard.press('Enter');
  const modal = page.locator('.modal');
  await expect(modal.locator(':focus')).toHaveCount(1);
  for (let i = 0; i < 14; i++) {
    f = await focused(page);
    expect(f.inDialog, `Tab ${i}`).toBe(true);
    await page.keyboard.press('Tab');
  }
  await page.keyboard.press('Escape');
  await expect(modal).toHaveCount(0);
  await expect(popover.locator('[data-tool=shutdown]')).toBeFocused();
  // Only the dialog closed: the popover is still open, with the focus on the button that opened it.
  await expect(popover).toBeVisible();
  expect((await focused(page)).id).toBe('shutdown');
  await expect(page.getByTestId('power-pending-row')).toHaveCount(0);

  await page.keyboard.press('Escape');
  await expect(popover).toHaveCount(0);
  await expect(page.locator('.tb-tool')).toBeFocused();
});

test('en: the language drop-down answers the list-box keys', async ({ page, request }) => {
  await openWith(page, request, 'en');
  await tabUntil(page, (f) => f.text === 'Settings');
  await page.keyboard.press('Enter');
  const select = page.getByTestId('settings-language').locator('.select');
  const button = select.locator('.select-btn');
  await tabUntil(page, (f) => f.className === 'select-btn');
  await expect(button).toBeFocused();

  // The arrow opens the list on the chosen option; End and Home move; Escape changes nothing.
  await page.keyboard.press('ArrowDown');
  const options = select.locator('[role=option]');
  await expect(select.locator('[role=listbox]')).toBeVisible();
  await expect(options.filter({ hasText: 'English' })).toBeFocused();
  const labels = await options.allTextContents();
  await page.keyboard.press('End');
  await expect(options.last()).toBeFocused();
  await page.keyboard.press('Home');
  await expect(options.first()).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(select.locator('[role=listbox]')).toHaveCount(0);
  await expect(button).toBeFocused();
  await expect(page.locator('html')).toHaveAttribute('lang', 'en');

  // Enter opens it again; the arrows, pressed at once, pick Türkçe and Enter chooses it.
  await page.keyboard.press('Enter');
  const steps = labels.indexOf('Türkçe') - labels.indexOf('English');
  for (let i = 0; i < Math.abs(steps); i++) await page.keyboard.press(steps > 0 ? 'ArrowDown' : 'ArrowUp');
  await expect(options.filter({ hasText: 'Türkçe' })).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(page.locator('html')).toHaveAttribute('lang', 'tr');
  await expect(button).toBeFocused();
});

test('en: Escape pressed twice at once closes the dialog and then the popover', async ({ page, request }) => {
  await openWith(page, request, 'en');
  await tabUntil(page, (f) => f.className.includes('tb-tool'));
  await page.keyboard.press('Enter');
  const popover = page.getByTestId('toolbox');
  await expect(popover.locator('[role=switch]')).toBeFocused();
  const shutdown = popover.locator('[data-tool=shutdown]');
  await shutdown.focus();
  // No wait between the keys: each Escape closes the newest layer still open, the dialog first.
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  await expect(page.locator('.modal')).toHaveCount(0);
  await expect(popover).toBeVisible();
  await expect(shutdown).toBeFocused();
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  await expect(page.locator('.modal')).toHaveCount(0);
  await expect(popover).toHaveCount(0);
  await expect(page.locator('.tb-tool')).toBeFocused();
});

test('en: the Toolbox popover closes when the focus leaves it, also for another page', async ({ page, request }) => {
  await openWith(page, request, 'en');
  const popover = page.getByTestId('toolbox');
  const open = async () => {
    await page.locator('.tb-tool').focus();
    await page.keyboard.press('Enter');
    await expect(popover.locator('[role=switch]')).toBeFocused();
  };
  // Past its last control Tab goes on to the window's buttons: the popover closes, also when
  // the keys come at once, before the popover was ever drawn.
  await page.locator('.tb-tool').focus();
  await page.keyboard.press('Enter');
  for (let i = 0; i < 7; i++) await page.keyboard.press('Tab');
  await expect(popover).toHaveCount(0);
  expect((await focused(page)).body).toBe(false);
  await open();
  await tabUntil(page, (f) => !f.inPopover);
  await expect(popover).toHaveCount(0);
  expect((await focused(page)).body).toBe(false);
  // Back to its button it stays open; on to the pages it closes, and the page opens.
  await open();
  await page.keyboard.press('Shift+Tab');
  await expect(page.locator('.tb-tool')).toBeFocused();
  await expect(popover).toBeVisible();
  await page.keyboard.press('Tab');
  await tabUntil(page, (f) => f.text === 'Settings');
  await expect(popover).toHaveCount(0);
  await page.keyboard.press('Enter');
  await expect(page.locator('.page[data-page=settings]')).toBeVisible();
});

for (const [language, next, previous] of [['en', 'ArrowRight', 'ArrowLeft'], ['ar', 'ArrowLeft', 'ArrowRight']] as const) {
  test(`${language}: the Optimizer's tabs move with the arrows, Home and End, as one Tab stop`, async ({ page, request }) => {
    await openWith(page, request, language);
    await page.click('.nav-item[data-page=optimizer]');
    const tab = (id: string) => page.locator(`.tabs [data-tab=${id}]`);
    await expect(tab('startup')).toHaveAttribute('aria-selected', 'true');
    await tabUntil(page, (f) => f.id === '' && f.className === 'on');
    await expect(tab('startup')).toBeFocused();
    // One Tab stop: the next Tab leaves the tab list.
    expect(await page.locator('.tabs [role=tab][tabindex="0"]').count()).toBe(1);
    for (const [key, id] of [[next, 'services'], [next, 'menu'], [next, 'startup'], [previous, 'menu'], ['Home', 'startup'], ['End', 'menu']] as const) {
      await page.keyboard.press(key);
      await expect(tab(id), `${key} → ${id}`).toBeFocused();
      await expect(tab(id)).toHaveAttribute('aria-selected', 'true');
      await expect(tab(id)).toHaveAttribute('tabindex', '0');
    }
    await expect(page.locator('.result-list .card').first()).toBeVisible();
    await page.keyboard.press('Tab');
    expect((await focused(page)).className).not.toContain('on');
    await expect(page.locator('.tabs :focus')).toHaveCount(0);
  });
}

test('en: every control Tab reaches on the Optimizer page shows the focus ring', async ({ page, request }) => {
  await openWith(page, request, 'en');
  await page.click('.nav-item[data-page=optimizer]');
  await expect(page.locator('.result-list .card').first()).toBeVisible();
  await tabUntil(page, (f) => f.className === 'on');
  let search = false;
  for (let i = 0; i < 8; i++) {
    // The ring is the control's own, or its box's where the control is a field inside one.
    const ring = await page.evaluate(() => {
      const e = document.activeElement as HTMLElement;
      const drawn = (el: Element) => {
        const style = getComputedStyle(el);
        return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 1;
      };
      return { name: e.dataset.testid || e.className || e.tagName, shown: drawn(e) || drawn(e.parentElement!) };
    });
    expect(ring.shown, ring.name).toBe(true);
    search ||= ring.name === 'optimizer-search';
    await page.keyboard.press('Tab');
  }
  expect(search).toBe(true);
});

test('en: the focus stays where the work happened: a folder moved and restored, Windows Update, the bin', async ({ page, request }) => {
  test.setTimeout(90_000);
  await openWith(page, request, 'en');
  const inDocument = async () => expect((await focused(page)).body).toBe(false);

  // A folder move and its restore: the focus stays on the folder's row throughout.
  await page.click('.nav-item[data-page=migrator]');
  await expect(page.getByTestId('mig-dest-D:')).toBeVisible();
  const row = page.locator('[data-testid=mig-row][data-path="C:\\\\Users\\\\me\\\\Desktop"]');
  for (const [button, next] of [['mig-move', 'mig-restore'], ['mig-restore', 'mig-move']] as const) {
    await row.getByTestId(button).focus();
    await page.keyboard.press('Enter');
    await expect(page.locator('.modal')).toBeVisible();
    await tabUntil(page, (f) => f.id === 'mig-confirm', 5);
    await page.keyboard.press('Enter');
    await expect(page.locator('.modal')).toHaveCount(0);
    await inDocument();
    await expect(row.locator(':focus')).toHaveCount(1);
    await expect(row.getByTestId(next)).toBeVisible({ timeout: 20_000 });
    await expect(row.locator(':focus')).toHaveCount(1);
  }

  // Windows Update off through its confirmation: the focus is on the switch again, and Space
  // turns it back on.
  await page.click('.nav-item[data-page=winupdate]');
  const toggle = page.locator('.winupdate-page').getByRole('switch');
  await expect(toggle).toHaveAttribute('aria-checked', 'true');
  await toggle.focus();
  await page.keyboard.press('Space');
  await tabUntil(page, (f) => f.className.includes('danger'), 3);
  await page.keyboard.press('Enter');
  await expect(toggle).toHaveAttribute('aria-checked', 'false');
  await expect(toggle).toBeFocused();
  await page.keyboard.press('Space');
  await expect(toggle).toHaveAttribute('aria-checked', 'true');
  expect(await ipc(request, 'winupdate_status', {})).toMatchObject({ enabled: true });

  // Emptying the bin from the Toolbox (answered here, so the machine's bin stays as it is): the
  // Run button is disabled while it works and after, and the bin's row keeps the focus.
  let emptied = false;
  await page.route('**/ipc', async (route) => {
    const cmd = route.request().postDataJSON()?.cmd;
    if (cmd === 'empty_recycle') {
      await new Promise((r) => setTimeout(r, 300));
      emptied = true;
      return route.fulfill({ json: { ok: true, value: { removedBytes: 1000, removedItems: 4, leftBytes: 0, leftItems: 0, reason: '' } } });
    }
    if (cmd === 'recycle_info' && emptied) return route.fulfill({ json: { ok: true, value: [0, 0] } });
    return route.continue();
  });
  await page.locator('.tb-tool').focus();
  await page.keyboard.press('Enter');
  const popover = page.getByTestId('toolbox');
  const run = popover.locator('[data-tool=recycle]');
  await expect(run).toBeEnabled();
  await run.focus();
  await page.keyboard.press('Enter');
  await expectAccessible(page, 'en emptying confirmation', '.modal');
  await tabUntil(page, (f) => f.className.includes('danger'), 3);
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('msg-recycle')).toHaveText('Recycle Bin emptied');
  await expect(run).toBeDisabled();
  await inDocument();
  await expect(popover.locator('[data-row=recycle]')).toBeFocused();
  await expect(popover).toBeVisible();
});
