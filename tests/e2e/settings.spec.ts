// The Settings page against a serve host of its own: a fresh sample machine that trusts the
// TEST-ONLY certificate authority, and a local HTTPS server (127.0.0.1) standing in for the
// update, rules and usage endpoints. The shared machine of the other specs is not touched.
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { expect, test, type Page } from '@playwright/test';
import { expectAccessible } from './page-checks';

const root = resolve(__dirname, '../..');
const fixtures = join(root, 'tests/fixtures');
const PACKAGE = 'OrvikCleaner_9.9.0_x64-setup.exe';
const LRI = '\u2066';
const PDI = '\u2069';

interface Seen {
  path: string;
  headers: Record<string, string | string[] | undefined>;
}

let server: Server;
let host: ChildProcess;
let machine: string;
let address: URL;
const seen: Seen[] = [];

function startServer(): Promise<number> {
  const pkg = readFileSync(join(fixtures, 'updater', PACKAGE));
  const signature = readFileSync(join(fixtures, 'updater', `${PACKAGE}.sig`)).toString('base64');
  const rules = readFileSync(join(root, 'rules/winapp2.ini'), 'utf8').replace(/^; Version: \d+/m, '; Version: 990101');
  server = createServer(
    {
      cert: readFileSync(join(fixtures, 'tls/test-localhost.pem')),
      key: readFileSync(join(fixtures, 'tls/TEST-ONLY-localhost.key')),
    },
    (req, res) => {
      const path = (req.url ?? '').split('?')[0];
      seen.push({ path: req.url ?? '', headers: req.headers });
      const port = (server.address() as AddressInfo).port;
      if (path === '/orvik-cleaner/latest.json') {
        res.end(
          JSON.stringify({
            version: '9.9.0',
            notes: JSON.stringify({ en: 'Faster scans.', ar: 'فحص أسرع.' }),
            pub_date: '2026-12-01T00:00:00Z',
            platforms: { 'windows-x86_64': { url: `https://127.0.0.1:${port}/${PACKAGE}`, signature } },
          }),
        );
      } else if (path === `/${PACKAGE}`) {
        // Slowly, in eight pieces, so the page shows the progress in between.
        res.writeHead(200, { 'Content-Length': pkg.length });
        let at = 0;
        const step = pkg.length / 8;
        const next = () => {
          if (at >= pkg.length) return res.end();
          res.write(pkg.subarray(at, at + step));
          at += step;
          setTimeout(next, 120);
        };
        next();
      } else if (path === '/winapp2.ini') {
        res.end(rules);
      } else if (path === '/cleaner/version.json') {
        res.end('{}');
      } else {
        res.statusCode = 404;
        res.end();
      }
    },
  );
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok((server.address() as AddressInfo).port)));
}

async function startHost(port: number): Promise<URL> {
  machine = mkdtempSync(join(tmpdir(), 'orvik-e2e-settings-'));
  execFileSync(join(root, 'tools/make-sample-machine'), [machine], { stdio: 'ignore' });
  const config = JSON.parse(readFileSync(join(machine, 'machine.json'), 'utf8'));
  config.trusted_certificates = join(fixtures, 'tls/test-ca.pem');
  config.env.ORVIK_RULES_URL = `https://127.0.0.1:${port}/winapp2.ini`;
  // Started from Downloads, a folder the user can change.
  config.exe_path = 'C:\\Users\\me\\Downloads\\Orvik Cleaner.exe';
  writeFileSync(join(machine, 'drives/C/Users/me/Downloads/Orvik Cleaner.exe'), 'MZ the program');
  writeFileSync(join(machine, 'machine.json'), JSON.stringify(config, null, 2));
  const binary = process.env.ORVIK_E2E_BINARY ?? join(root, 'build/linux/orvik-cleaner');
  host = spawn(binary, [], {
    env: {
      ...process.env,
      ORVIK_HOST: 'serve',
      ORVIK_MACHINE: machine,
      ORVIK_SERVE_PORT: '',
      ORVIK_UPDATE_URL: `https://127.0.0.1:${port}/orvik-cleaner/latest.json`,
      ORVIK_USAGE_URL: `https://127.0.0.1:${port}/cleaner/version.json`,
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const line = await new Promise<string>((ok, fail) => {
    const timer = setTimeout(() => fail(new Error('the serve host printed no address in 20 s')), 20_000);
    host.once('exit', (code) => fail(new Error(`the serve host exited with ${code}`)));
    createInterface({ input: host.stdout! }).once('line', (l) => {
      clearTimeout(timer);
      ok(l.trim());
    });
  });
  return new URL(line);
}

async function call(cmd: string, args: object = {}) {
  const res = await fetch(`${address.origin}/ipc`, {
    method: 'POST',
    headers: { 'X-Orvik-Token': address.searchParams.get('token') ?? '', 'Content-Type': 'application/json' },
    body: JSON.stringify({ label: 'main', cmd, args }),
  });
  return (await res.json()).value;
}

test.beforeAll(async () => {
  const port = await startServer();
  address = await startHost(port);
  // The machine's Windows is English, which defaults the interface to Uyghur: start in English.
  await call('save_settings', { value: { ...(await call('get_settings')), language: 'en' } });
});

test.afterAll(async () => {
  host?.kill('SIGTERM');
  server?.close();
  if (machine) rmSync(machine, { recursive: true, force: true });
});

async function openSettings(page: Page) {
  await page.goto(address.toString());
  await page.locator('.nav-item[data-page="settings"]').click();
  await expect(page.locator('.settings-page')).toBeVisible();
}

async function choose(page: Page, row: string, label: string) {
  await page.getByTestId(`settings-${row}`).locator('.select-btn').click();
  await page.getByTestId(`settings-${row}`).locator('.select-opt', { hasText: label }).click();
}

test('the usage ping went out at start with its id, version and headers', async () => {
  await expect.poll(() => seen.filter((s) => s.path.startsWith('/cleaner/version.json')).length).toBeGreaterThan(0);
  const ping = seen.find((s) => s.path.startsWith('/cleaner/version.json'))!;
  expect(ping.path).toMatch(/^\/cleaner\/version\.json\?device=[0-9a-f]{32}&v=1\.1\.1$/);
  expect(ping.headers['user-agent']).toBe('OrvikCleaner/1.1.1');
  expect(ping.headers['cache-control']).toBe('no-cache');
  const id = readFileSync(join(machine, 'drives/C/Users/me/AppData/Roaming/OrvikCleaner/install-id'), 'utf8');
  expect(ping.path).toContain(`device=${id}&`);
});

test('language change re-renders the page in Arabic, right to left, and back', async ({ page }) => {
  await openSettings(page);
  await choose(page, 'language', 'العربية');
  await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
  await expect(page.locator('html')).toHaveAttribute('lang', 'ar');
  await expect(page.locator('.settings-page h1')).toHaveText('الإعدادات');
  await expect(page.getByTestId('settings-startup')).toContainText('التشغيل عند بدء Windows');
  expect((await call('get_settings')).language).toBe('ar');
  await page.screenshot({ path: test.info().outputPath('settings-arabic.png') });
  await choose(page, 'language', 'English');
  await expect(page.locator('html')).toHaveAttribute('dir', 'ltr');
  await expect(page.locator('.settings-page h1')).toHaveText('Settings');
});

test('Launch on Startup from Downloads registers a copy in Program Files and says so', async ({ page }) => {
  await openSettings(page);
  const row = page.getByTestId('settings-startup');
  await expect(row).toContainText('copied to Program Files\\Orvik Cleaner');
  await row.getByRole('switch').click();
  await expect(row.getByRole('switch')).toHaveAttribute('aria-checked', 'true');
  // The switch turns at once; the task follows when the save has run.
  const taskXml = () => {
    const file = join(machine, 'state.json');
    const state = existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : {};
    // The signed-in user's own task, named with the user's SID.
    const sid = JSON.parse(readFileSync(join(machine, 'machine.json'), 'utf8')).session_user_sid as string;
    return (state.tasks?.[`Orvik Cleaner (${sid})`]?.xml as string | undefined) ?? '';
  };
  await expect.poll(taskXml).toContain('<Command>C:\\Program Files\\Orvik Cleaner\\orvik-cleaner.exe</Command>');
  const copy = join(machine, 'drives/C/Program Files/Orvik Cleaner/orvik-cleaner.exe');
  expect(readFileSync(copy, 'utf8')).toBe('MZ the program');
  await row.getByRole('switch').click();
  await expect(row.getByRole('switch')).toHaveAttribute('aria-checked', 'false');
  await expect.poll(taskXml).toBe('');
  // Off removes the copy, and its folder with nothing else in it.
  expect(existsSync(copy)).toBe(false);
  expect(existsSync(join(machine, 'drives/C/Program Files/Orvik Cleaner'))).toBe(false);
});

test('a Program Files folder that other accounts may change keeps Launch on Startup off and says why', async ({ page }) => {
  // Made before the program, open to every account.
  const folder = join(machine, 'drives/C/Program Files/Orvik Cleaner');
  mkdirSync(folder);
  chmodSync(folder, 0o777);
  try {
    await openSettings(page);
    const row = page.getByTestId('settings-startup');
    await expect(row.getByTestId('startup-blocked')).toContainText('other accounts could change it');
    await row.getByRole('switch').click();
    await expect(row.getByRole('switch')).toHaveAttribute('aria-checked', 'false');
    await expect(row.getByTestId('startup-blocked')).toBeVisible();
    expect(existsSync(join(folder, 'orvik-cleaner.exe'))).toBe(false);
    expect((await call('get_settings')).launchStartup).toBe(false);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  await openSettings(page);
  await expect(page.getByTestId('startup-blocked')).toHaveCount(0);
});

test('quick choices are stored in the order made: the last one wins on the page and on disk', async ({ page }) => {
  await openSettings(page);
  const startup = page.getByTestId('settings-startup').getByRole('switch');
  // Turning launch at sign-in on registers the task: the slow save the next choices follow.
  await startup.click();
  await choose(page, 'language', 'العربية');
  await choose(page, 'language', 'Türkçe');
  await expect(page.locator('html')).toHaveAttribute('lang', 'tr');
  await expect.poll(async () => (await call('get_settings')).language).toBe('tr');
  await page.waitForTimeout(500);
  await expect(page.locator('html')).toHaveAttribute('lang', 'tr');
  expect(await call('get_settings')).toMatchObject({ language: 'tr', launchStartup: true });
  await startup.click();
  await choose(page, 'language', 'English');
  await expect(page.locator('html')).toHaveAttribute('lang', 'en');
  await expect.poll(async () => (await call('get_settings')).launchStartup).toBe(false);
});

test('the threshold choices and what they save', async ({ page }) => {
  await openSettings(page);
  const labels = async (row: string) => {
    await page.getByTestId(`settings-${row}`).locator('.select-btn').click();
    const texts = await page.getByTestId(`settings-${row}`).locator('.select-opt').allTextContents();
    await page.getByTestId(`settings-${row}`).locator('.select-btn').click();
    return texts;
  };
  const wrap = (size: string) => `${LRI}> ${LRI}${size}${PDI}${PDI}`;
  expect(await labels('dup-min')).toEqual(['0 B', '100 KB', '1 MB', '10 MB', '100 MB'].map(wrap));
  expect(await labels('migrate-min')).toEqual(['50 MB', '100 MB', '200 MB', '500 MB', '1 GB'].map(wrap));
  await choose(page, 'dup-min', '10 MB');
  await choose(page, 'migrate-min', '1 GB');
  await expect.poll(async () => (await call('get_settings')).dupMinSize).toBe(10485760);
  expect((await call('get_settings')).migrateMinSize).toBe(1073741824);
  await page.reload();
  await page.locator('.nav-item[data-page="settings"]').click();
  await expect(page.getByTestId('settings-dup-min').locator('.select-label')).toHaveText(wrap('10 MB'));
});

test('the rules update fetches from the rules server and leaves the rules line as it was', async ({ page }) => {
  await openSettings(page);
  const line = page.getByTestId('rules-line');
  await expect(line).toHaveText(/^Winapp2 \d+ · [\d,]+ rules$/);
  const before = await line.textContent();
  await page.getByTestId('settings-rules').getByRole('button').click();
  await expect(page.getByTestId('rules-outcome')).toHaveText('Rules updated to 990101. They apply after restart.');
  await expect(line).toHaveText(before!);
  expect(seen.some((s) => s.path === '/winapp2.ini')).toBe(true);
});

test('the update check finds 9.9.0 and the install verifies it with progress', async ({ page }) => {
  await openSettings(page);
  const status = page.getByTestId('update-status');
  const row = page.getByTestId('settings-updates');
  await row.getByRole('button', { name: 'Check Now' }).click();
  await expect(status).toHaveText('Version 9.9.0 is available. Faster scans.');
  await expect(status).toHaveClass(/ok/);

  // Every text the status line shows, as the page shows it.
  await page.evaluate(() => {
    const w = window as unknown as { shown: string[] };
    w.shown = [];
    new MutationObserver(() => {
      const text = document.querySelector('[data-testid="update-status"]')?.textContent;
      if (text && w.shown[w.shown.length - 1] !== text) w.shown.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await row.getByRole('button', { name: 'Install update' }).click();
  // This system runs no installer: the verified package is kept and the reply says so.
  await expect(status).toHaveText(
    /^installing is not available on this system; the verified update is kept at C:\\Users\\me\\AppData\\Roaming\\OrvikCleaner\\updates\\OrvikCleaner_9\.9\.0_x64-setup\.exe$/,
    { timeout: 20_000 },
  );
  const shown = await page.evaluate(() => (window as unknown as { shown: string[] }).shown);
  const percents = shown
    .map((t) => /… (\d+)%$/.exec(t)?.[1])
    .filter((p): p is string => p !== undefined)
    .map(Number);
  expect(percents).toContain(0);
  expect(percents.some((p) => p > 0 && p < 100), shown.join(' / ')).toBe(true);
  const kept = join(machine, 'drives/C/Users/me/AppData/Roaming/OrvikCleaner/updates', PACKAGE);
  expect(readFileSync(kept).equals(readFileSync(join(fixtures, 'updater', PACKAGE)))).toBe(true);
  await expect(row.getByRole('button', { name: 'Check Now' })).toBeEnabled();
});

// A build given no addresses (ORVIK_ABOUT_WEBSITE, ORVIK_ABOUT_EMAIL) shows none and invites
// no one to write; the unit tests open a given site through the host.
test('About shows no address the build was not given', async ({ page }) => {
  await page.goto(address.toString());
  await page.locator('.nav-item[data-page="contact"]').click();
  await expect(page.locator('.about-body')).toHaveText(/desktop software, system tuning and support\.$/);
  await expect(page.locator('.about-line')).toHaveCount(0);
  await expectAccessible(page, 'en About', '.modal');
  await page.keyboard.press('Escape');
  await expect(page.locator('.modal')).toHaveCount(0);
});
