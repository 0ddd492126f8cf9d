// The Folder Migrator page moves a folder to drive D: behind a junction and brings it back, and
// refuses to bring back a moved folder that something else took the place of.
import { mkdirSync, readFileSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from '@playwright/test';
import { endpoint, ipc } from './bridge-client';
import { expectAccessible } from './page-checks';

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
  await expectAccessible(page, 'en folder move dialog', '.modal');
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

test('a restore refuses a moved folder that was replaced by a link, and says why', async ({ page, request }) => {
  const machine = process.env.ORVIK_E2E_MACHINE_FOLDER ?? '';
  const source = join(machine, 'drives', 'C', 'Data', 'Album');
  const moved = join(machine, 'drives', 'D', 'OrvikMigrated', 'C', 'Data', 'Album');
  const aside = `${moved}-aside`;
  mkdirSync(source, { recursive: true });
  writeFileSync(join(source, 'cover.jpg'), 'cover');
  await ipc(request, 'mig_move', { source: 'C:\\Data\\Album', drive: 'D:' });
  // The moved copy is put aside and a link to it takes its place.
  renameSync(moved, aside);
  symlinkSync('Album-aside', moved);
  try {
    await page.goto(endpoint().url);
    await page.locator('.nav-item[data-page="migrator"]').click();
    const row = page.locator('[data-testid="mig-row"][data-path="C:\\\\Data\\\\Album"]');
    await row.getByTestId('mig-restore').click();
    await page.getByTestId('mig-confirm').click();
    await expect(page.locator('.toast')).toHaveText(
      'The moved folder on the other drive has changed or was replaced since the move, so it was not brought back. The folder link and the record of the move were kept.',
    );
    await expect(row.getByTestId('mig-restore')).toBeVisible();
    expect(readFileSync(join(aside, 'cover.jpg'), 'utf8')).toBe('cover');
  } finally {
    rmSync(moved);
    renameSync(aside, moved);
  }
  // With the real folder back, it restores.
  await ipc(request, 'mig_restore', { source: 'C:\\Data\\Album' });
  expect(readFileSync(join(source, 'cover.jpg'), 'utf8')).toBe('cover');
  rmSync(source, { recursive: true });
});
