// The interface by keyboard alone: a danger confirmation, a dialog, the Toolbox popover and a
// drop-down. Nothing on the machine is cleaned: every confirmation is left with Escape.
import { expect, test, type Page } from '@playwright/test';
import { ipc } from './bridge-client';
import { openWith } from './page-checks';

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
  await page.keyboard.press('End');
  await expect(options.last()).toBeFocused();
  await page.keyboard.press('Home');
  await expect(options.first()).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(select.locator('[role=listbox]')).toHaveCount(0);
  await expect(button).toBeFocused();
  await expect(page.locator('html')).toHaveAttribute('lang', 'en');

  // Enter opens it again; the arrows pick Türkçe, Enter chooses it.
  await page.keyboard.press('Enter');
  const labels = await options.allTextContents();
  const steps = labels.indexOf('Türkçe') - labels.indexOf('English');
  for (let i = 0; i < Math.abs(steps); i++) await page.keyboard.press(steps > 0 ? 'ArrowDown' : 'ArrowUp');
  await expect(options.filter({ hasText: 'Türkçe' })).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(page.locator('html')).toHaveAttribute('lang', 'tr');
  await expect(button).toBeFocused();
});
