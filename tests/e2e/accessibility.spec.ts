// axe-core in Arabic on the Toolbox and the dialogs no other Arabic test opens, and on Settings
// with the language drop-down open in English and Arabic; every other page and dialog is checked
// where its own test opens it (expectAccessible). Nothing is changed: each dialog and list is
// closed with Escape.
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

// Closed, the drop-down is named by its row's title and its value; open, its list by the title.
for (const [language, title, value] of [
  ['en', 'Interface Language', 'English'],
  ['ar', 'لغة الواجهة', 'العربية'],
] as const) {
  test(`${language}: Settings with the language drop-down open, and the drop-down's name`, async ({ page, request }) => {
    await openWith(page, request, language);
    await page.click('.nav-item[data-page=settings]');
    const select = page.getByTestId('settings-language');
    const button = select.locator('.select-btn');
    await expect(button).toHaveAccessibleName(`${title} ${value}`);
    await button.click();
    await expect(select.getByRole('listbox')).toHaveAccessibleName(title);
    await expectAccessible(page, `${language} Settings with the language list open`);
    await page.keyboard.press('Escape');
    await expect(select.getByRole('listbox')).toHaveCount(0);
    await expect(page.locator('html')).toHaveAttribute('lang', language);
  });
}
