// The Toolbox against the serve host: a scheduled shutdown shown and cancelled, the quick
// tools, and a speed test against the local stand-in of the speed service.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { endpoint, ipc } from './bridge-client';
import { expectAccessible, openWith } from './page-checks';

function machineState() {
  const folder = process.env.ORVIK_E2E_MACHINE_FOLDER ?? '';
  return JSON.parse(readFileSync(join(folder, 'state.json'), 'utf8'));
}

test.afterAll(async ({ request }) => {
  const settings = await ipc(request, 'get_settings', {});
  await ipc(request, 'save_settings', { value: { ...settings, language: 'en' } });
});

async function openToolbox(page: Page) {
  await page.setViewportSize({ width: 1100, height: 780 });
  await page.goto(endpoint().url);
  await page.click('.tb-tool');
  await expect(page.getByTestId('toolbox')).toBeVisible();
}

test('a shutdown is scheduled, counted down and cancelled', async ({ page, request }) => {
  const settings = await ipc(request, 'get_settings', {});
  await ipc(request, 'save_settings', { value: { ...settings, language: 'en', autoUpdate: false } });
  await openToolbox(page);
  await expectAccessible(page, 'en Toolbox', '.popover');
  await page.click('.tool-row[data-row=shutdown] .btn');
  await expect(page.locator('.modal-title')).toHaveText('Scheduled Shutdown');
  await expectAccessible(page, 'en scheduled shutdown', '.modal');
  await page.click('.chip[data-action=restart]');
  await page.click('.chip[data-minutes="15"]');
  await page.getByTestId('power-schedule').click();
  await expect(page.getByTestId('power-countdown')).toHaveText(/^1[45]:\d\d$/);
  await expect(page.locator('.power-pending .muted')).toHaveText(/^Restart in 1[45]:\d\d$/);
  await expectAccessible(page, 'en scheduled shutdown counting down', '.modal');
  const state = await ipc(request, 'power_state', {});
  expect(state.action).toBe('restart');
  expect(state.at).toBeGreaterThan(Date.now() + 14 * 60_000);
  expect(machineState().shutdown).toMatchObject({ action: 'restart', seconds: 900 });

  // Once the dialog is closed the Toolbox still shows what is scheduled.
  await page.keyboard.press('Escape');
  await expect(page.locator('.modal')).toHaveCount(0);
  await expect(page.getByTestId('power-pending-row')).toHaveText(/^Restart in 1[45]:\d\d$/);
  await page.click('.tool-row[data-row=shutdown] .btn');
  await page.getByTestId('power-cancel').click();
  await expect(page.getByTestId('power-schedule')).toBeVisible();
  expect((await ipc(request, 'power_state', {})).at).toBe(0);
  expect(machineState().shutdown).toBeNull();
  // The dialog closes; the popover stays, with nothing scheduled.
  await page.keyboard.press('Escape');
  await expect(page.locator('.modal')).toHaveCount(0);
  await expect(page.getByTestId('power-pending-row')).toHaveCount(0);
});

test('memory boost and DNS flush report their results', async ({ page }) => {
  await openToolbox(page);
  const before = machineState();
  await page.click('.tool-row[data-row=dns] .btn');
  await expect(page.getByTestId('msg-dns')).toHaveText('DNS cache flushed');
  await page.click('.tool-row[data-row=memory] .btn');
  // The simulated machine trims nothing: the host's free memory is not the boost's doing.
  await expect(page.getByTestId('msg-memory')).toHaveText(
    'No memory was released: the running programs hold none they can give back now.',
  );
  const after = machineState();
  expect(after.dns_flushes ?? 0).toBe((before.dns_flushes ?? 0) + 1);
  expect(after.memory_boosts ?? 0).toBe((before.memory_boosts ?? 0) + 1);
});

test('a speed test against the local service shows ping, download and upload', async ({ page }) => {
  test.setTimeout(90_000);
  await openToolbox(page);
  await page.click('.tool-row[data-row=speed] .btn');
  await expect(page.locator('.modal-title')).toHaveText('Internet Speed Test');
  // The dialog dims the whole window and is centred in it: the title bar's buttons lie under
  // the dimmed layer, not over the dialog.
  const [overlay, dialog] = await Promise.all([page.locator('.overlay').boundingBox(), page.locator('.modal').boundingBox()]);
  expect(overlay).toEqual({ x: 0, y: 0, width: 1100, height: 780 });
  expect(Math.abs(dialog!.x + dialog!.width / 2 - 550)).toBeLessThan(2);
  expect(Math.abs(dialog!.y + dialog!.height / 2 - 390)).toBeLessThan(2);
  for (const button of ['.win-btn.close', '.tb-tool', '.nav-item[data-page=cleaner]']) {
    const box = (await page.locator(button).boundingBox())!;
    const top = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.className, [box.x + box.width / 2, box.y + box.height / 2]);
    expect(top, button).toBe('overlay');
  }
  await page.getByTestId('speed-start').click();
  await expect(page.getByTestId('speed-phase')).toHaveText('Testing download…', { timeout: 20_000 });
  await expect(page.getByTestId('speed-phase')).toHaveText('Server: Cloudflare LHR', { timeout: 60_000 });
  await expect(page.getByTestId('speed-start')).toHaveText('Test again');
  await expectAccessible(page, 'en speed test', '.modal');
  const down = Number(await page.getByTestId('speed-down').textContent());
  const up = Number(await page.getByTestId('speed-up').textContent());
  // The stand-in serves 100 Mbit/s down and 40 up.
  expect(down).toBeGreaterThan(90);
  expect(down).toBeLessThan(110);
  expect(up).toBeGreaterThan(34);
  expect(up).toBeLessThan(46);
  expect(Number(await page.getByTestId('speed-ping').textContent())).toBeGreaterThanOrEqual(0);
  // The ping keeps its unit, with the jitter under it.
  await expect(page.getByTestId('speed-ping-unit')).toHaveText('ms');
  await expect(page.getByTestId('speed-jitter')).toHaveText(/^Jitter \d+\u00a0ms$/);
});

test('in the browser, the widget switch and the window buttons say what they cannot do', async ({ page, request }) => {
  await openToolbox(page);
  await page.click('.tool-row[data-row=net] [role=switch]');
  await expect(page.getByTestId('msg-net')).toHaveText('The desktop widget needs the Orvik Cleaner window: a browser cannot show it.');
  await expect(page.locator('.tool-row[data-row=net] [role=switch]')).toHaveAttribute('aria-checked', 'false');
  expect((await ipc(request, 'get_settings', {})).networkWidget).toBe(false);
  const text = 'A browser page cannot be minimised or closed from here: use the browser’s own buttons. Orvik Cleaner keeps running.';
  for (const button of ['Minimize', 'Close']) {
    await page.getByRole('button', { name: button, exact: true }).click();
    await expect(page.locator('.toast')).toHaveText(text);
  }
  // The Settings page's switch says the same instead of turning on silently.
  await page.click('.nav-item[data-page=settings]');
  await page.click('[data-testid=settings-widget] [role=switch]');
  await expect(page.getByTestId('settings-widget-note')).toHaveText(
    'The desktop widget needs the Orvik Cleaner window: a browser cannot show it.',
  );
  await expect(page.locator('[data-testid=settings-widget] [role=switch]')).toHaveAttribute('aria-checked', 'false');
  expect((await ipc(request, 'get_settings', {})).networkWidget).toBe(false);
});

test('in a browser, the widget page takes its panel colour, so its rounded corners show no white', async ({ page }) => {
  const address = new URL(process.env.ORVIK_E2E_URL ?? '');
  address.searchParams.set('view', 'widget');
  await page.setViewportSize({ width: 150, height: 46 });
  await page.goto(address.toString());
  await expect(page.getByTestId('widget')).toBeVisible();
  // The pixel in the corner, outside the panel's rounding.
  const corner = await page.screenshot({ clip: { x: 0, y: 0, width: 1, height: 1 } });
  const pixel = await page.evaluate(async (png) => {
    const image = new Image();
    image.src = `data:image/png;base64,${png}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 1;
    const context = canvas.getContext('2d')!;
    context.drawImage(image, 0, 0);
    return Array.from(context.getImageData(0, 0, 1, 1).data.slice(0, 3));
  }, corner.toString('base64'));
  expect(Math.max(...pixel)).toBeLessThan(80);
});

for (const size of [{ width: 1100, height: 780 }, { width: 800, height: 600 }]) {
  test(`ar: at ${size.width} × ${size.height} the speed test centres its figures under their labels, in cells of one height`, async ({
    page,
    request,
  }) => {
    await openWith(page, request, 'ar', size);
    // The result is answered here: the figures' places and texts are what is checked.
    await page.route('**/ipc', async (route) => {
      if (route.request().postDataJSON()?.cmd !== 'speed_test') return route.continue();
      await route.fulfill({ json: { ok: true, value: { pingMs: 12.4, jitterMs: 3.2, down: 12_500_000, up: 5_000_000, server: 'LHR' } } });
    });
    await page.click('.tb-tool');
    await page.click('.tool-row[data-row=speed] .btn');
    await page.getByTestId('speed-start').click();
    await expect(page.getByTestId('speed-down')).toHaveText('100');
    const centres = await page.locator('.speed-cell').evaluateAll((cells) =>
      cells.map((cell) =>
        ['.k', '.v'].map((part) => {
          const range = document.createRange();
          range.selectNodeContents(cell.querySelector(part)!);
          const box = range.getBoundingClientRect();
          return box.left + box.width / 2;
        }),
      ),
    );
    expect(centres).toHaveLength(3);
    for (const [label, figure] of centres) expect(Math.abs(label - figure)).toBeLessThan(2);
    // Units in Arabic script as Arabic programs write them, one millisecond unit to a figure.
    await expect(page.getByTestId('speed-ping-unit')).toHaveText('ملي ث');
    await expect(page.getByTestId('speed-jitter')).toHaveText('التذبذب 3 ملي ث');
    await expect(page.locator('.speed-cell .u')).toHaveText(['ملي ث', 'ميغابت/ث', 'ميغابت/ث']);
    await expect(page.locator('.speed-unit')).toHaveText('ميغابت/ث');
    // One height, figures and units on one line each and at one height across the cells.
    const cells = await page.locator('.speed-cell').evaluateAll((list) =>
      list.map((cell) => {
        const box = (part: string) => cell.querySelector(part)!.getBoundingClientRect();
        const line = parseFloat(getComputedStyle(cell.querySelector('.u')!).lineHeight);
        return {
          height: Math.round(cell.getBoundingClientRect().height),
          value: Math.round(box('.v').top),
          unit: Math.round(box('.u').top),
          unitLines: Math.round(box('.u').height / line),
        };
      }),
    );
    for (const key of ['height', 'value', 'unit'] as const) expect(new Set(cells.map((c) => c[key])).size, key).toBe(1);
    expect(cells.map((c) => c.unitLines)).toEqual([1, 1, 1]);
  });
}
