// axe-core in Arabic on the Toolbox and the dialogs no other Arabic test opens; every other
// page and dialog is checked where its own test opens it (expectAccessible). Nothing is changed:
// each dialog is closed with Escape.
import { expect, test } from '@playwright/test';
import { ipc } from './bridge-client';
import { expectAccessible, openWith } from './page-checks';

test.afterAll(async ({ request }) => {
  const settings = await ipc(request, 'get_settings', {});
  await ipc(request, 'save_settings', { value: { ...settings, language: 'en' } });
});

test('ar: the Toolbox, its dialogs and the Windows Update confirmation', async ({ page, request }) => {
  await openWith(page, request, 'ar');
  await page.click('.tb-tool');
  await expectAccessible(page, 'ar Toolbox', '.popover');
  for (const tool of ['shutdown', 'speed', 'recycle']) {
    await page.click(`[data-tool=${tool}]`);
    await expectAccessible(page, `ar ${tool} dialog`, '.modal');
    await page.keyboard.press('Escape');
    await expect(page.locator('.modal')).toHaveCount(0);
  }
  await page.keyboard.press('Escape');
  await page.click('.nav-item[data-page=winupdate]');
  const toggle = page.locator('.winupdate-page').getByRole('switch');
  await expect(toggle).toHaveAttribute('aria-checked', 'true');
  await toggle.click();
  await expectAccessible(page, 'ar Windows Update confirmation', '.modal');
  await page.keyboard.press('Escape');
  await expect(toggle).toHaveAttribute('aria-checked', 'true');
});
