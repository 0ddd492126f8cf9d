// The cleaner pages in Chromium against the serve host on the sample machine: a junk scan with
// selection, details and clean; a stopped scan; the privacy page; right-to-left languages.
import { execFileSync } from 'node:child_process';
import { existsSync, linkSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { expect, test } from '@playwright/test';
import { ipc } from './bridge-client';
import { clippedTexts, expectAccessible, openWith } from './page-checks';

const screens = resolve(__dirname, '../../build/e2e-screens');
mkdirSync(screens, { recursive: true });

// Sizes are shown isolated; this reads the number of bytes back from the text.
function bytesOf(text: string): number {
  const m = text.replace(/[\u2066-\u2069]/g, '').match(/([\d.]+) (B|KB|MB|GB|TB)/);
  if (!m) return NaN;
  return Number(m[1]) * 1024 ** ['B', 'KB', 'MB', 'GB', 'TB'].indexOf(m[2]);
}

test.afterAll(async ({ request }) => {
  const settings = await ipc(request, 'get_settings', {});
  await ipc(request, 'save_settings', { value: { ...settings, language: 'en' } });
});

test('a junk scan, selection, details and clean show the freed bytes', async ({ page, request }) => {
  const fonts: string[] = [];
  page.on('request', (r) => {
    if (/\.(woff2?|ttf)$/.test(r.url())) fonts.push(r.url());
  });
  await openWith(page, request, 'en');
  await page.click('.nav-item[data-page=cleaner]');
  await expect(page.locator('.hero h2')).toHaveText('Free up disk space');
  await expect(page.locator('.hero p')).toHaveText(/checks \d+\+ cleaning rules/);
  await page.click('.start-scan');
  await expect(page.locator('.result-head')).toBeVisible({ timeout: 20_000 });
  const groups = page.locator('.group');
  expect(await groups.count()).toBeGreaterThan(0);
  await expectAccessible(page, 'en cleaner results');

  // Clear everything, then choose the largest item by its row.
  const all = page.locator('.result-head .check');
  if ((await all.getAttribute('aria-checked')) !== 'false') await all.click();
  if ((await all.getAttribute('aria-checked')) !== 'false') await all.click();
  await expect(all).toHaveAttribute('aria-checked', 'false');
  await expect(page.locator('.clean-now')).toBeDisabled();
  // The Recycle Bin item has no file list of its own; take the largest item with files.
  const rows = page.locator('.item:not([data-id=sys_recycle_bin])');
  const sizes = await rows.locator('.size').allTextContents();
  const largest = sizes.map(bytesOf).reduce((best, v, i, xs) => (v > xs[best] ? i : best), 0);
  const row = rows.nth(largest);
  await row.click();
  await expect(row.getByRole('checkbox')).toHaveAttribute('aria-checked', 'true');
  await expect(all).toHaveAttribute('aria-checked', 'mixed');
  await expect(page.locator('.result-head .sel')).toContainText(sizes[largest].trim());
  // The count beside it is of the ticked items too.
  await expect(page.locator('.result-head .sel')).toHaveText(/ · 1 item$/);

  // Its details list the files it would remove; the details button does not toggle the row.
  await row.locator('.details-btn').click();
  const modal = page.locator('.modal');
  await expect(modal).toBeVisible();
  await expect(modal.locator('.detail').first()).toBeVisible();
  await expect(modal.locator('.detail .path').first()).toHaveAttribute('title', /\S/);
  await expectAccessible(page, 'en details', '.modal');
  await page.screenshot({ path: `${screens}/en-cleaner-details.png`, animations: 'disabled' });
  await page.keyboard.press('Escape');
  await expect(modal).toBeHidden();
  await expect(row.getByRole('checkbox')).toHaveAttribute('aria-checked', 'true');

  await page.click('.clean-now');
  await expect(page.locator('.modal-title')).toHaveText(/^Clean .+\?$/);
  await expectAccessible(page, 'en clean confirmation', '.modal');
  await page.click('.modal-foot .btn.primary');
  await expect(page.locator('.done .freed')).toBeVisible({ timeout: 20_000 });
  await expectAccessible(page, 'en cleaning done');
  const freed = bytesOf((await page.locator('.done .freed').textContent()) ?? '');
  expect(freed).toBeGreaterThan(0);
  await expect(page.locator('.done .lines')).toContainText(/\bfiles? removed/);
  await page.screenshot({ path: `${screens}/en-cleaner-done.png`, animations: 'disabled' });
  // An English page loads no Arabic-script font.
  expect(fonts.length).toBeGreaterThan(0);
  expect(fonts.filter((u) => /noto-sans-arabic|UKIJ/i.test(u))).toEqual([]);
  await page.click('.done-btn');
  await expect(page.locator('.start-scan')).toBeVisible();
});

// A "$I" record (version 2) for an item of `size` bytes deleted from `original`.
function recycleRecord(original: string, size: number): Buffer {
  const name = Buffer.from(`${original}\0`, 'utf16le');
  const head = Buffer.alloc(28);
  head.writeBigUInt64LE(2n, 0);
  head.writeBigUInt64LE(BigInt(size), 8);
  head.writeBigUInt64LE(133_500_000_000_000_000n, 16);
  head.writeUInt32LE(original.length + 1, 24);
  return Buffer.concat([head, name]);
}

// The user's Recycle Bin holds a read-only item, one the system will not let go (immutable) and
// a folder item with a read-only file and a file in use (mounted onto itself: unlink answers
// EBUSY), which stays whole. The read-only item is a hard link of a file outside the bin, which
// keeps its attribute. Each reason gets its own line. Every bin of the machine is set aside for
// the test and put back after it.
test('Clean Now empties a read-only bin item and names the true reason for each that stays', async ({ page, request }) => {
  const folder = process.env.ORVIK_E2E_MACHINE_FOLDER ?? '';
  const sid = JSON.parse(readFileSync(join(folder, 'machine.json'), 'utf8')).user_sid as string;
  const binOf = (drive: string) => join(folder, 'drives', drive, '$Recycle.Bin', sid);
  const aside = (drive: string) => join(folder, `e2e-bin-aside-${drive}`);
  const bin = binOf('C');
  const stuck = join(bin, '$RE2E002.txt');
  const folderItem = join(bin, '$RE2E003');
  const busy = join(folderItem, 'busy.txt');
  let mounted = false;
  const outside = join(folder, 'drives', 'C', 'e2e-kept-read-only.txt');
  const attributesOf = (file: string) => execFileSync('python3', ['-c',
    'import os,sys; print(os.getxattr(sys.argv[1], "user.orvik.attributes").decode())', file]).toString().trim();
  for (const drive of ['C', 'D']) if (existsSync(binOf(drive))) renameSync(binOf(drive), aside(drive));
  try {
    mkdirSync(bin, { recursive: true });
    writeFileSync(outside, 'r'.repeat(3000));
    linkSync(outside, join(bin, '$RE2E001.txt'));
    writeFileSync(join(bin, '$IE2E001.txt'), recycleRecord('C:\\Users\\me\\Desktop\\read-only.txt', 3000));
    writeFileSync(stuck, 's'.repeat(2000));
    writeFileSync(join(bin, '$IE2E002.txt'), recycleRecord('C:\\Users\\me\\Desktop\\protected.txt', 2000));
    // Read-only as the simulated machine stores it: the attribute in an extended attribute.
    execFileSync('python3', ['-c', 'import os,stat,sys; os.setxattr(sys.argv[1], "user.orvik.attributes", b"1"); '
      + 'os.chmod(sys.argv[1], os.stat(sys.argv[1]).st_mode | stat.S_ISVTX)', join(bin, '$RE2E001.txt')]);
    execFileSync('chattr', ['+i', stuck]);
    mkdirSync(folderItem);
    writeFileSync(join(folderItem, 'a.txt'), 'a'.repeat(500));
    writeFileSync(busy, 'b'.repeat(700));
    writeFileSync(join(bin, '$IE2E003'), recycleRecord('C:\\Users\\me\\Desktop\\Folder', 1200));
    execFileSync('python3', ['-c', 'import os,stat,sys; os.setxattr(sys.argv[1], "user.orvik.attributes", b"1"); '
      + 'os.chmod(sys.argv[1], os.stat(sys.argv[1]).st_mode | stat.S_ISVTX)', join(folderItem, 'a.txt')]);
    try {
      execFileSync('mount', ['--bind', busy, busy], { stdio: 'ignore' });
      mounted = true;
    } catch {
      test.info().annotations.push({ type: 'skipped part', description: 'no bind mount here: the item in use is left out' });
      rmSync(folderItem, { recursive: true });
      rmSync(join(bin, '$IE2E003'));
    }

    await openWith(page, request, 'en');
    await page.click('.nav-item[data-page=cleaner]');
    await page.click('.start-scan');
    await expect(page.locator('.result-head')).toBeVisible({ timeout: 20_000 });
    const all = page.locator('.result-head .check');
    if ((await all.getAttribute('aria-checked')) !== 'false') await all.click();
    if ((await all.getAttribute('aria-checked')) !== 'false') await all.click();
    const binRow = page.locator('.item[data-id=sys_recycle_bin]');
    await binRow.click();
    await page.click('.clean-now');
    await page.click('.modal-foot .btn.primary');
    await expect(page.locator('.done .lines')).toBeVisible({ timeout: 20_000 });
    const lines = page.locator('.done .lines > div');
    const denied = '1 file was kept: access was denied (a protected file)';
    if (mounted) {
      await expect(lines).toHaveText(['1 file removed', '1 file was in use and skipped', denied]);
      // The folder item stays whole, its read-only file as it was, its record kept.
      expect(readFileSync(join(folderItem, 'a.txt'), 'utf8')).toBe('a'.repeat(500));
      expect(attributesOf(join(folderItem, 'a.txt'))).toBe('1');
      expect(readFileSync(busy, 'utf8')).toBe('b'.repeat(700));
      expect(existsSync(join(bin, '$IE2E003'))).toBe(true);
    } else {
      await expect(lines).toHaveText(['1 file removed', denied]);
      await expect(page.locator('.done .lines')).not.toContainText('in use');
    }
    expect(existsSync(join(bin, '$RE2E001.txt'))).toBe(false);
    expect(readFileSync(outside, 'utf8')).toBe('r'.repeat(3000));
    expect(attributesOf(outside)).toBe('1');
    expect(existsSync(stuck)).toBe(true);
    await page.click('.done-btn');
  } finally {
    if (existsSync(stuck)) execFileSync('chattr', ['-i', stuck]);
    if (mounted) execFileSync('umount', [busy]);
    rmSync(outside, { force: true });
    for (const drive of ['C', 'D']) {
      rmSync(binOf(drive), { recursive: true, force: true });
      if (existsSync(aside(drive))) renameSync(aside(drive), binOf(drive));
    }
  }
});

test('a stopped scan returns to the start and its late reply is dropped', async ({ page, request }) => {
  await openWith(page, request, 'en');
  // Hold the scan's reply back so Stop is certainly pressed while it runs.
  await page.route('**/ipc', async (route) => {
    const body = route.request().postDataJSON();
    if (body?.cmd !== 'clean_scan') return route.continue();
    const response = await route.fetch();
    await new Promise((r) => setTimeout(r, 1500));
    await route.fulfill({ response });
  });
  await page.click('.nav-item[data-page=cleaner]');
  await page.click('.start-scan');
  await expect(page.locator('.scanning')).toBeVisible();
  await expect(page.locator('.nav-item[data-page=cleaner] .dot')).toBeVisible();
  await page.click('.stop-scan');
  await expect(page.locator('.start-scan')).toBeVisible();
  await expect(page.locator('.nav-item[data-page=cleaner] .dot')).toHaveCount(0);
  await page.waitForTimeout(2500);
  await expect(page.locator('.result-head')).toHaveCount(0);
  await expect(page.locator('.start-scan')).toBeVisible();
});

test('the privacy page scans browsers and Windows activity', async ({ page, request }) => {
  await openWith(page, request, 'en');
  await page.click('.nav-item[data-page=privacy]');
  await expect(page.locator('.page-head h1')).toHaveText('Privacy Cleaner');
  await page.click('.start-scan');
  await expect(page.locator('.result-head')).toBeVisible({ timeout: 20_000 });
  await expect(page.locator('.result-list .banner')).toHaveText('Close your browsers before cleaning for the best result.');
  await expectAccessible(page, 'en privacy results');
  const keys = await page.locator('.group').evaluateAll((els) => els.map((e) => e.getAttribute('data-group')));
  expect(keys.length).toBeGreaterThan(0);
  // Browsers first, then Windows activity last when present.
  const windows = keys.indexOf('windows');
  if (windows >= 0) expect(windows).toBe(keys.length - 1);
  for (const key of keys.filter((k) => k !== 'windows')) expect(key).toMatch(/^browser:/);
  // A folded group hides its rows; its check box does not fold it.
  const first = page.locator('.group').first();
  await first.locator('.group-head .gtitle').click();
  await expect(first).toHaveClass(/collapsed/);
  await expect(first.locator('.item')).toHaveCount(0);
  await first.locator('.group-head .check').click();
  await expect(first).toHaveClass(/collapsed/);
  await page.screenshot({ path: `${screens}/en-privacy-results.png`, animations: 'disabled' });
  // The module keeps its results while the user is elsewhere.
  await page.click('.nav-item[data-page=overview]');
  await page.click('.nav-item[data-page=privacy]');
  await expect(page.locator('.result-head')).toBeVisible();
});

for (const language of ['ar', 'ug'] as const) {
  test(`${language} gives a right-to-left page without clipped texts`, async ({ page, request }) => {
    const fonts: string[] = [];
    page.on('request', (r) => {
      if (/\.(woff2?|ttf)$/.test(r.url())) fonts.push(r.url());
    });
    await openWith(page, request, language);
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    // The sidebar stands at the right side of the window.
    const side = await page.locator('.sidebar').boundingBox();
    const content = await page.locator('.content').boundingBox();
    expect(side!.x).toBeGreaterThan(content!.x);
    expect(await clippedTexts(page)).toEqual([]);

    for (const id of ['cleaner', 'privacy'] as const) {
      await page.click(`.nav-item[data-page=${id}]`);
      const start = page.locator('.start-scan');
      if (await start.isVisible()) {
        expect(await clippedTexts(page)).toEqual([]);
        await page.screenshot({ path: `${screens}/${language}-${id}-start.png`, animations: 'disabled' });
        await start.click();
      }
      await expect(page.locator('.result-head')).toBeVisible({ timeout: 20_000 });
      // Sizes stay left to right inside the right-to-left text.
      const total = await page.locator('.result-head .total').textContent();
      expect(total).toMatch(/^\u2066[\d.]+ (B|KB|MB|GB|TB)\u2069$/);
      expect(await clippedTexts(page)).toEqual([]);
      if (language === 'ar') await expectAccessible(page, `ar ${id} results`);
      await page.screenshot({ path: `${screens}/${language}-${id}-results.png`, animations: 'disabled' });
    }
    if (language === 'ar') {
      await page.locator('.details-btn').first().click();
      await expect(page.locator('.modal .detail').first()).toBeVisible();
      await expectAccessible(page, 'ar details', '.modal');
      await page.keyboard.press('Escape');
    }

    if (await page.locator('.clean-now').isDisabled()) await page.locator('.item').first().click();
    await page.click('.clean-now');
    await expect(page.locator('.modal')).toBeVisible();
    expect(await clippedTexts(page)).toEqual([]);
    if (language === 'ar') await expectAccessible(page, 'ar clean confirmation', '.modal');
    await page.screenshot({ path: `${screens}/${language}-confirm.png`, animations: 'disabled' });
    await page.keyboard.press('Escape');
    // Uyghur text takes UKIJ Ekran, Arabic text Noto Sans Arabic.
    expect(fonts.some((u) => (language === 'ug' ? /UKIJEkran/ : /noto-sans-arabic-arabic/).test(u))).toBe(true);
    await page.click('.nav-item[data-page=contact]');
    await expect(page.locator('.modal')).toBeVisible();
    if (language === 'ar') await expectAccessible(page, 'ar About', '.modal');
    await page.screenshot({ path: `${screens}/${language}-about.png`, animations: 'disabled' });
  });
}

test('a browser cache item leaves the history and cookie journals to the privacy kinds', async ({ request }) => {
  type Item = { id: string; count: number };
  type Row = { path: string };
  const journals = /\\(History|Cookies)-journal$/;
  const junk: Item[] = await ipc(request, 'clean_scan', { module: 'junk' });
  const caches = junk.filter((i) => i.id.startsWith('browser::') && i.id.endsWith('::cache'));
  expect(caches.length).toBeGreaterThan(0);
  for (const item of caches) {
    const rows: Row[] = await ipc(request, 'clean_details', { module: 'junk', id: item.id, limit: 100_000 });
    expect(rows.filter((r) => journals.test(r.path)), item.id).toEqual([]);
  }
  // They are found once, by the privacy kinds they belong to.
  const privacy: Item[] = await ipc(request, 'clean_scan', { module: 'privacy' });
  const found: string[] = [];
  for (const item of privacy.filter((i) => i.id.startsWith('browser::'))) {
    const rows: Row[] = await ipc(request, 'clean_details', { module: 'privacy', id: item.id, limit: 100_000 });
    found.push(...rows.map((r) => r.path).filter((p) => journals.test(p)));
  }
  expect(found.length).toBeGreaterThan(0);
  expect(new Set(found).size).toBe(found.length);
});
