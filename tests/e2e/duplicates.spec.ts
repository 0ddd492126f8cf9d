// The Duplicate Finder page in Chromium against the serve host on the sample machine: a scan of a
// folder picked in the (stubbed) folder dialog, smart selection, the keep-one rule, deletion to
// the Recycle Bin and a second scan; the warning for a copy on a removable drive; a read-only copy
// there deleted for good; a stopped scan.
// Each test scans folders that no other spec changes, so the order of the specs does not matter.
import { appendFileSync, existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type APIRequestContext, type Page } from '@playwright/test';
import { endpoint, ipc } from './bridge-client';
import { expectAccessible } from './page-checks';

const PICTURES = 'C:\\Users\\me\\Pictures';
const HOLIDAY_OLD = 'C:\\Users\\me\\Pictures\\Holiday\\IMG_0001.jpg'; // the older copy
const HOLIDAY_NEW = 'C:\\Users\\me\\Pictures\\Holiday\\IMG_0001 (1).jpg';
const DOWNLOADED = 'C:\\Users\\me\\Downloads\\IMG_0001.jpg';
const MUSIC_C = 'C:\\Users\\me\\Music';
const MUSIC_E = 'E:\\Music';

// Sizes are isolated left-to-right runs; the checks read the plain text.
const plain = (text: string | null) => (text ?? '').replace(/[\u2066-\u2069]/g, '');

// The page asks the host's native folder dialog; the serve host has none, so the test answers
// for the user.
async function answerFolderDialog(page: Page, answer: string[]) {
  await page.route('**/ipc', async (route) => {
    const body = route.request().postDataJSON();
    if (body?.cmd !== 'plugin:dialog|open') return route.continue();
    expect(body.args.options).toMatchObject({ directory: true, multiple: true });
    await route.fulfill({ json: { ok: true, value: answer } });
  });
}

let dupMinSize: number | undefined;

async function openPage(page: Page, request: APIRequestContext) {
  const settings = await ipc(request, 'get_settings', {});
  dupMinSize ??= settings.dupMinSize;
  await ipc(request, 'save_settings', { value: { ...settings, language: 'en', autoUpdate: false, dupMinSize: 1024 } });
  await page.setViewportSize({ width: 1100, height: 780 });
  await page.goto(endpoint().url);
  await expect(page.locator('.shell')).toBeVisible();
  await page.click('.nav-item[data-page=duplicates]');
  await expect(page.locator('.page-head h1')).toHaveText('Duplicate Finder');
  await expect(page.getByTestId('dup-min-size')).toHaveText(/^Ignoring files smaller than \u20661\.0 KB\u2069$/);
}

const byPath = (page: Page, testId: string, path: string) =>
  page.locator(`[data-testid="${testId}"][data-path="${path.replace(/\\/g, '\\\\')}"]`);

async function smartSelect(page: Page, entry: string) {
  const select = page.getByTestId('dup-results').locator('.select');
  await select.locator('.select-btn').click();
  await select.getByRole('option', { name: entry, exact: true }).click();
  // The control always reads "Smart select"; it is an action, not a state.
  await expect(select.locator('.select-label')).toHaveText('Smart select');
}

async function expectSelected(page: Page, path: string, on: boolean) {
  await expect(byPath(page, 'dup-file', path).getByRole('checkbox')).toHaveAttribute('aria-checked', String(on));
}

test.afterAll(async ({ request }) => {
  const settings = await ipc(request, 'get_settings', {});
  await ipc(request, 'save_settings', { value: { ...settings, language: 'en', dupMinSize: dupMinSize ?? settings.dupMinSize } });
});

test('finds duplicate pictures in a chosen folder and moves the chosen copy to the Recycle Bin', async ({ page, request }) => {
  await openPage(page, request);

  // The home folder is chosen at first, the drives are offered beside it.
  const home = byPath(page, 'dup-location', 'C:\\Users\\me');
  await expect(home).toHaveClass(/\bon\b/);
  await expect(home.locator('b')).toHaveText('me');
  for (const drive of ['C:\\', 'D:\\', 'E:\\']) await expect(byPath(page, 'dup-location', drive)).toBeVisible();
  await home.click();
  await expect(home).not.toHaveClass(/\bon\b/);
  await expect(page.getByTestId('dup-start')).toBeDisabled();

  await answerFolderDialog(page, [PICTURES]);
  await page.getByTestId('dup-add-folder').click();
  const folder = byPath(page, 'dup-location', PICTURES);
  await expect(folder).toHaveClass(/\bon\b/);
  await expect(folder.locator('b')).toHaveText('Pictures');
  await expect(folder.getByTestId('dup-location-remove')).toBeVisible();
  await expect(page.getByTestId('dup-start')).toBeEnabled();
  await expectAccessible(page, 'en duplicate locations with a folder');

  // Images only: the chip replaces "All files".
  await page.locator('[data-testid=dup-kind][data-kind=image]').click();
  await expect(page.locator('[data-testid=dup-kind].on')).toHaveText(['Images']);

  let sent: Record<string, unknown> | undefined;
  page.on('request', (r) => {
    if (r.url().endsWith('/ipc') && r.postDataJSON()?.cmd === 'dup_scan') sent = r.postDataJSON().args.options;
  });
  // The group's picture is the first file, read from the machine.
  const thumb = page.waitForResponse((r) => new URL(r.url()).pathname === '/asset');
  await page.getByTestId('dup-start').click();
  await expect(page.getByTestId('dup-results')).toBeVisible({ timeout: 20_000 });
  const picture = await thumb;
  await expectAccessible(page, 'en duplicate results');
  expect(new URL(picture.url()).searchParams.get('path')).toBe(HOLIDAY_OLD);
  expect(picture.status()).toBe(200);
  expect(picture.headers()['content-type']).toBe('image/jpeg');
  // The sample photo holds no real picture, so a letter stands in for it.
  await expect(page.getByTestId('dup-group').locator('.thumb .app-ico')).toBeVisible();
  await expect(page.getByTestId('dup-group').locator('.thumb img')).toHaveCount(0);
  expect(sent).toEqual({ paths: [PICTURES], minSize: 1024, types: ['image'], skipSystem: true });

  // One group: the two holiday photos, oldest first; the camera roll has no duplicates.
  const groups = page.getByTestId('dup-group');
  await expect(groups).toHaveCount(1);
  await expect(groups.getByTestId('dup-group-name')).toHaveText('IMG_0001.jpg');
  expect(plain(await groups.getByTestId('dup-group-info').textContent())).toBe('342 KB · 2 copies · Images');
  await expect(groups.getByTestId('dup-file')).toHaveCount(2);
  expect(await groups.getByTestId('dup-file').evaluateAll((els) => els.map((e) => e.getAttribute('data-path')))).toEqual([
    HOLIDAY_OLD,
    HOLIDAY_NEW,
  ]);
  expect(plain(await page.getByTestId('dup-total').textContent())).toBe('342 KB');
  expect(plain(await page.getByTestId('dup-summary').textContent())).toBe('1 duplicate group · 342 KB can be freed');
  await expect(page.getByTestId('dup-banner')).toHaveText('Selected files are moved to the Recycle Bin.');
  await expect(page.getByTestId('dup-delete')).toHaveText('Delete selected (0)');
  await expect(page.getByTestId('dup-delete')).toBeDisabled();

  // Smart selection keeps one copy of the group: the newest, then the oldest.
  await smartSelect(page, 'Keep newest');
  await expectSelected(page, HOLIDAY_OLD, true);
  await expectSelected(page, HOLIDAY_NEW, false);
  await smartSelect(page, 'Keep oldest');
  await expectSelected(page, HOLIDAY_OLD, false);
  await expectSelected(page, HOLIDAY_NEW, true);
  await expect(page.getByTestId('dup-delete')).toHaveText('Delete selected (1)');
  await expect(page.getByTestId('dup-delete')).toBeEnabled();
  expect(plain(await page.getByTestId('dup-selected-size').textContent())).toBe('342 KB');

  // The last unselected copy cannot be selected too.
  await byPath(page, 'dup-file', HOLIDAY_OLD).click();
  await expect(page.locator('.toast')).toHaveText('At least one copy in each group is kept.');
  await expectSelected(page, HOLIDAY_OLD, false);
  await expectSelected(page, HOLIDAY_NEW, true);
  // A click on a selected row deselects it, a second one selects it again.
  await byPath(page, 'dup-file', HOLIDAY_NEW).click();
  await expectSelected(page, HOLIDAY_NEW, false);
  await expect(page.getByTestId('dup-delete')).toBeDisabled();
  await expect(page.getByTestId('dup-selected-size')).toHaveCount(0);
  await byPath(page, 'dup-file', HOLIDAY_NEW).click();
  await expectSelected(page, HOLIDAY_NEW, true);
  // The folder button does not toggle the row.
  await byPath(page, 'dup-file', HOLIDAY_NEW).getByTestId('dup-reveal').click();
  await expectSelected(page, HOLIDAY_NEW, true);

  // The danger confirmation: a fixed drive, so no warning.
  await page.getByTestId('dup-delete').click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.locator('.modal-title')).toHaveText('Delete 1 file?');
  await expectAccessible(page, 'en deletion confirmation', '.modal');
  expect(plain(await dialog.locator('.confirm-body').textContent())).toBe(
    '342 KB will be moved to the Recycle Bin. One copy of every file is kept.',
  );
  await expect(dialog.locator('.confirm-warn')).toHaveCount(0);
  await dialog.getByRole('button', { name: 'Delete selected (1)' }).click();
  await expect(dialog).toBeHidden();

  await expect(page.locator('.toast')).toHaveText(/moved to the Recycle Bin/);
  // Files in the Recycle Bin free nothing yet: the toast says where they went and how much.
  expect(plain(await page.locator('.toast').textContent())).toBe('1 file (342 KB) moved to the Recycle Bin');
  // The group is down to one file, so it is gone.
  await expect(page.getByTestId('dup-group')).toHaveCount(0);
  await expect(page.getByTestId('dup-none')).toHaveText('No duplicate files found.');
  // The focus stays on the list the deletion changed, not on the page's body.
  await expect(page.locator('.dup-results + .result-list')).toBeFocused();
  expect(plain(await page.getByTestId('dup-summary').textContent())).toBe('0 duplicate groups · 0 B can be freed');
  await expect(page.getByTestId('dup-delete')).toHaveText('Delete selected (0)');

  // Scanning the folder again from the page finds nothing.
  await page.getByTestId('dup-back').click();
  await expect(byPath(page, 'dup-location', PICTURES)).toHaveClass(/\bon\b/);
  await page.getByTestId('dup-start').click();
  await expect(page.getByTestId('dup-results')).toBeVisible({ timeout: 20_000 });
  await expect(page.getByTestId('dup-none')).toHaveText('No duplicate files found.');

  // The kept photo is still there, the deleted copy is not: with the downloaded copy as a
  // second root the scan pairs it with the kept photo alone.
  const groupsNow = await ipc(request, 'dup_scan', {
    options: { paths: [`${PICTURES}\\Holiday`, DOWNLOADED], minSize: 0, types: [], skipSystem: true },
  });
  expect(groupsNow.map((g: { files: { path: string }[] }) => g.files.map((f) => f.path))).toEqual([[HOLIDAY_OLD, DOWNLOADED]]);
  // Nor can the deleted copy be deleted again.
  expect(await ipc(request, 'dup_delete', { paths: [HOLIDAY_NEW], permanent: false })).toEqual({
    deleted: 0,
    recycled: 0,
    recycledBytes: 0,
    freed: 0,
    failed: [HOLIDAY_NEW],
    // It is no longer the file the scan saw: gone to the Recycle Bin.
    changed: [HOLIDAY_NEW],
    failedWhy: { changed: 1, inUse: 0, denied: 0, lastCopy: 0, failed: 0 },
  });
});

test('warns about a copy on a removable drive and keeps results and selection across a visit', async ({ page, request }) => {
  await openPage(page, request);
  await byPath(page, 'dup-location', 'C:\\Users\\me').click();
  // A folder chosen twice in the dialog is listed once.
  await answerFolderDialog(page, [MUSIC_C, MUSIC_E, MUSIC_C]);
  await page.getByTestId('dup-add-folder').click();
  await expect(page.locator('[data-testid=dup-location][data-kind=folder]')).toHaveCount(2);
  await expect(byPath(page, 'dup-location', MUSIC_E)).toHaveClass(/\bon\b/);
  await page.locator('[data-testid=dup-kind][data-kind=audio]').click();
  await page.getByTestId('dup-start').click();
  await expect(page.getByTestId('dup-results')).toBeVisible({ timeout: 20_000 });

  const group = page.getByTestId('dup-group');
  await expect(group).toHaveCount(1);
  await expect(group.getByTestId('dup-group-name')).toHaveText('Track 07.mp3');
  expect(plain(await group.getByTestId('dup-group-info').textContent())).toBe('879 KB · 2 copies · Audio');

  // The "Smart select" entry itself keeps the oldest copy: the one on drive C:.
  await smartSelect(page, 'Smart select');
  await expectSelected(page, `${MUSIC_C}\\Track 07.mp3`, false);
  await expectSelected(page, `${MUSIC_E}\\Track 07.mp3`, true);
  // The banner says what the confirmation will: this copy has no Recycle Bin to go to.
  await expect(page.getByTestId('dup-banner-text')).toHaveText(
    'The selected files are on a drive without a Recycle Bin (USB or network): they will be deleted permanently.',
  );

  await page.getByTestId('dup-delete').click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.locator('.modal-title')).toHaveText('Delete 1 file?');
  await expect(dialog.locator('.confirm-warn li')).toHaveText([
    '1 of these files is on a drive without a Recycle Bin (USB or network). It will be deleted permanently.',
  ]);
  // The body agrees with the warning: nothing of this goes to a Recycle Bin.
  expect(plain(await dialog.locator('.confirm-body').textContent())).toBe(
    '879 KB will be deleted permanently. One copy of every file is kept.',
  );
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(dialog).toBeHidden();
  await expectSelected(page, `${MUSIC_E}\\Track 07.mp3`, true);

  // Leaving the page with results and coming back shows them again, selection included.
  await page.click('.nav-item[data-page=overview]');
  await expect(page.getByTestId('dup-results')).toHaveCount(0);
  await page.click('.nav-item[data-page=duplicates]');
  await expect(page.getByTestId('dup-group')).toHaveCount(1);
  await expectSelected(page, `${MUSIC_E}\\Track 07.mp3`, true);
  await expect(page.getByTestId('dup-delete')).toHaveText('Delete selected (1)');

  // Nothing was deleted.
  const groups = await ipc(request, 'dup_scan', {
    options: { paths: [MUSIC_C, MUSIC_E], minSize: 0, types: [], skipSystem: true },
  });
  expect(groups.map((g: { files: unknown[] }) => g.files.length)).toEqual([2]);
});

// The sample machine's E:\Report.docx is a read-only copy of a document on a drive without a bin.
test('a read-only copy on a drive without a Recycle Bin is deleted for good, as the confirmation says', async ({ page, request }) => {
  const BACKUP = 'C:\\Users\\me\\Documents\\Backup';
  const REPORT_E = 'E:\\Report.docx';
  const drive = join(process.env.ORVIK_E2E_MACHINE_FOLDER ?? '', 'drives');
  await openPage(page, request);
  await byPath(page, 'dup-location', 'C:\\Users\\me').click();
  await answerFolderDialog(page, [BACKUP]);
  await page.getByTestId('dup-add-folder').click();
  await byPath(page, 'dup-location', 'E:\\').click();
  await page.getByTestId('dup-start').click();
  await expect(page.getByTestId('dup-group')).toHaveCount(1, { timeout: 20_000 });
  await smartSelect(page, 'Keep oldest');
  await expectSelected(page, REPORT_E, true);

  await page.getByTestId('dup-delete').click();
  const dialog = page.getByRole('dialog');
  expect(plain(await dialog.locator('.confirm-body').textContent())).toBe(
    '117 KB will be deleted permanently. One copy of every file is kept.',
  );
  await dialog.getByRole('button', { name: 'Delete selected (1)' }).click();
  await expect(dialog).toBeHidden();
  expect(plain(await page.locator('.toast').textContent())).toBe('1 file deleted permanently · 117 KB freed');
  await expect(page.getByTestId('dup-group')).toHaveCount(0);
  expect(existsSync(join(drive, 'E', 'Report.docx'))).toBe(false);
  expect(existsSync(join(drive, 'C', 'Users', 'me', 'Documents', 'Backup', 'Report 2024.docx'))).toBe(true);
});

test('a stopped scan returns to the setup and its late reply is dropped', async ({ page, request }) => {
  await openPage(page, request);
  let cancelled = false;
  // Hold the scan's reply back so Stop is certainly pressed while it runs.
  await page.route('**/ipc', async (route) => {
    const body = route.request().postDataJSON();
    if (body?.cmd === 'dup_cancel') cancelled = true;
    if (body?.cmd !== 'dup_scan') return route.continue();
    const response = await route.fetch();
    await new Promise((r) => setTimeout(r, 1500));
    await route.fulfill({ response });
  });
  await page.getByTestId('dup-start').click();
  await expect(page.getByTestId('dup-scanning')).toBeVisible();
  await expect(page.getByTestId('dup-scanning')).toContainText(/Collecting files… \d+|Comparing file contents…/);
  await page.getByTestId('dup-stop').click();
  await expect(page.getByTestId('dup-start')).toBeVisible();
  await expect.poll(() => cancelled).toBe(true);
  await page.waitForTimeout(2500);
  await expect(page.getByTestId('dup-results')).toHaveCount(0);
  await expect(page.getByTestId('dup-start')).toBeVisible();
});

// Copies written again between the scan and the deletion are kept, and the page says so: how
// many changed, that their groups left the list, and a way to scan again.
test('a copy changed since the scan is kept, its group leaves the list and a new scan is offered', async ({ page, request }) => {
  const STALE = 'C:\\Users\\me\\E2E Stale';
  const host = join(process.env.ORVIK_E2E_MACHINE_FOLDER ?? '', 'drives', 'C', 'Users', 'me', 'E2E Stale');
  rmSync(host, { recursive: true, force: true });
  mkdirSync(host, { recursive: true });
  for (const name of ['report.pdf', 'report (copy).pdf', 'other.bin', 'other (copy).bin'])
    writeFileSync(join(host, name), (name.startsWith('report') ? 'r' : 'o').repeat(4096));
  try {
    await openPage(page, request);
    await byPath(page, 'dup-location', 'C:\\Users\\me').click();
    await answerFolderDialog(page, [STALE]);
    await page.getByTestId('dup-add-folder').click();
    await page.getByTestId('dup-start').click();
    await expect(page.getByTestId('dup-group')).toHaveCount(2, { timeout: 20_000 });
    await byPath(page, 'dup-file', `${STALE}\\report (copy).pdf`).click();
    await byPath(page, 'dup-file', `${STALE}\\other (copy).bin`).click();
    // Written again after the scan.
    appendFileSync(join(host, 'report (copy).pdf'), 'new lines');

    await page.getByTestId('dup-delete').click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: 'Delete selected (2)' }).click();
    await expect(dialog).toBeHidden();
    expect(plain(await page.locator('.toast').textContent())).toBe(
      '1 file (4.0 KB) moved to the Recycle Bin · 1 file changed since the scan and was kept; its group was taken off the list',
    );
    await expect(page.locator('.toast')).not.toContainText('Operation failed');
    // Both groups are gone: one is down to a copy, the other is no longer known to be freeable.
    await expect(page.getByTestId('dup-group')).toHaveCount(0);
    await expect(page.getByTestId('dup-stale')).toContainText('Files changed since the scan.');
    await page.getByTestId('dup-rescan').click();
    await expect(page.getByTestId('dup-none')).toBeVisible({ timeout: 20_000 });
    await expect(page.getByTestId('dup-stale')).toHaveCount(0);
  } finally {
    rmSync(host, { recursive: true, force: true });
  }
});
