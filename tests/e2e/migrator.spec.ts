// The Folder Migrator page moves a folder to drive D: behind a junction and brings it back.
import { expect, test } from '@playwright/test';

const FOLDER = 'C:\\Users\\me\\Desktop';
const TARGET = 'D:\\OrvikMigrated\\C\\Users\\me\\Desktop';

test('moves a known folder to D: and restores it', async ({ page, request }) => {
  const address = new URL(process.env.ORVIK_E2E_URL ?? '');
  const token = address.searchParams.get('token') ?? '';
  const describe = async () => {
    const reply = await request.post(`${address.origin}/ipc`, {
      headers: { 'X-Orvik-Token': token },
      data: { label: 'main', cmd: 'mig_custom', args: { path: FOLDER } },
    });
    return (await reply.json()).value;
  };

  await page.goto(address.toString());
  await page.locator('.nav-item[data-page="migrator"]').click();
  await expect(page.getByTestId('mig-dest-D:')).toBeVisible();
  const row = page.locator(`[data-testid="mig-row"][data-path="${FOLDER.replace(/\\/g, '\\\\')}"]`);

  await row.getByTestId('mig-move').click();
  await page.getByTestId('mig-confirm').click();
  // The check of the copy is shown as a step of its own, in the move as in the restore.
  await expect(row.getByTestId('mig-step')).toHaveText('Checking the copy…', { timeout: 20_000 });
  await expect(row.getByTestId('mig-restore')).toBeVisible({ timeout: 20_000 });
  expect(await describe()).toMatchObject({ migrated: true, target: TARGET });
  await page.screenshot({ path: test.info().outputPath('migrator-moved.png') });

  await row.getByTestId('mig-restore').click();
  await page.getByTestId('mig-confirm').click();
  await expect(row.getByTestId('mig-step')).toHaveText('Checking the copy…', { timeout: 20_000 });
  await expect(row.getByTestId('mig-move')).toBeVisible({ timeout: 20_000 });
  expect(await describe()).toMatchObject({ migrated: false, target: null, blocked: null });
});

test('offers no Move for a folder the move would refuse, and says why', async ({ page }) => {
  const address = new URL(process.env.ORVIK_E2E_URL ?? '');
  await page.route('**/ipc', async (route) => {
    const body = route.request().postDataJSON();
    if (body?.cmd !== 'plugin:dialog|open') return route.continue();
    await route.fulfill({ json: { ok: true, value: 'C:\\Windows' } });
  });
  await page.goto(address.toString());
  await page.locator('.nav-item[data-page="migrator"]').click();
  await expect(page.getByTestId('mig-dest-D:')).toBeVisible();
  await page.getByTestId('mig-add').click();
  const row = page.locator('[data-testid="mig-row"][data-path="C:\\\\Windows"]');
  await expect(row.getByTestId('mig-refusal')).toHaveText('System folders, drive roots and the main user folders cannot be moved.');
  await expect(row.getByTestId('mig-move')).toBeDisabled();
  // The folder the user moves stays movable.
  const desktop = page.locator(`[data-testid="mig-row"][data-path="${FOLDER.replace(/\\/g, '\\\\')}"]`);
  await expect(desktop.getByTestId('mig-move')).toBeEnabled();
  await expect(desktop.getByTestId('mig-refusal')).toHaveCount(0);
});
