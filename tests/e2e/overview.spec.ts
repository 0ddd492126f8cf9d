// The Overview against the serve host on the sample machine: system facts, drives with a
// folder mount, live figures, and a Smart Scan followed by Clean Now.
import { expect, test, type Page } from '@playwright/test';
import { endpoint, ipc } from './bridge-client';
import { expectAccessible } from './page-checks';

async function openOverview(page: Page) {
  await page.setViewportSize({ width: 1100, height: 780 });
  await page.goto(endpoint().url);
  await expect(page.locator('.page[data-page=overview]')).toBeVisible();
}

test('the overview shows the machine, its drives and live figures', async ({ page, request }) => {
  const settings = await ipc(request, 'get_settings', {});
  await ipc(request, 'save_settings', { value: { ...settings, language: 'en', autoUpdate: false } });
  await openOverview(page);
  const system = page.getByTestId('ov-system');
  await expect(system).toContainText('Windows 11 Pro 23H2');
  await expect(system).toContainText('NVIDIA GeForce RTX 3060 / Intel(R) UHD Graphics 770');
  await expect(system).toContainText('ORVIK-DESKTOP');
  await expect(page.locator('.page-head .sub')).toHaveText('Hello, me');
  const drives = page.getByTestId('ov-drives');
  // A volume shows once: F: names its folder mount as its other path.
  await expect(drives.locator('.drive-mount')).toHaveText(['C:', 'D:', 'E:', 'F:']);
  await expect(drives.getByTestId('ov-drive-paths')).toHaveText(['Also mounted at \u2066C:\\Mounts\\Backup\u2069']);
  await expect(drives.locator('.drive').first().locator('.badge')).toHaveText('System');
  // The newest boot event took 18.7 s: fast.
  await expect(page.locator('.stat.violet .stat-value')).toHaveText('Fast');
  await expect(page.locator('.stat.violet .stat-sub')).toHaveText('Startup time: 18.73s');
  await expect(page.locator('.stat.green .stat-sub')).toContainText('used');
  await expect(page.locator('.stat.blue .stat-value')).toHaveText(/^\d+%$/);
});

test('Smart Scan finds junk and privacy traces, Clean Now cleans the selection', async ({ page }) => {
  // Only the smallest junk item stays selected, so the clean touches little of the shared machine.
  let chosen = '';
  await page.route('**/ipc', async (route) => {
    const body = route.request().postDataJSON();
    if (body?.cmd !== 'clean_scan') return route.continue();
    const response = await route.fetch();
    const reply = await response.json();
    if (reply.ok) {
      const items = reply.value as Array<{ id: string; size: number; checked: boolean }>;
      const candidates = items.filter((i) => i.size > 0 && i.id !== 'sys_recycle_bin');
      candidates.sort((a, b) => a.size - b.size);
      const keep = body.args.module === 'junk' && candidates.length ? candidates[0].id : '';
      if (keep) chosen = keep;
      for (const item of items) item.checked = item.id === keep;
    }
    await route.fulfill({ response, json: reply });
  });
  await openOverview(page);
  await expect(page.getByTestId('ov-headline')).toHaveText('Run a Smart Scan to find junk files and privacy traces');
  await page.getByTestId('ov-scan').click();
  await expect(page.getByTestId('ov-headline')).toHaveText(/can be cleaned$/, { timeout: 30_000 });
  expect(chosen).not.toBe('');
  await expect(page.locator('.ov-hero .ring-cap')).toHaveText(/Excellent|Good|Fair|Needs care/);
  await expectAccessible(page, 'en Overview after a Smart Scan');
  await page.getByTestId('ov-clean').click();
  await expect(page.locator('.modal-title')).toHaveText(/^Clean .+\?$/);
  // The drives are read again after the clean, so the Storage card shows the freed space.
  const drivesRead = page.waitForRequest((r) => r.url().endsWith('/ipc') && r.postDataJSON()?.cmd === 'drives', { timeout: 30_000 });
  await page.click('.modal-foot .btn.primary');
  await expect(page.getByTestId('ov-headline')).toHaveText(/freed$/, { timeout: 30_000 });
  await drivesRead;
  // What was cleaned, not "Nothing needs attention": the unticked items are still there.
  await expect(page.locator('.ov-subline')).toHaveText(/^(1 file|\d+ files) removed/);
  await expect(page.getByTestId('ov-scan')).toHaveText(/Scan Again/);
});
