// The command bridge over the serve host: a settings round trip and the rejections.
import { expect, test } from '@playwright/test';

function endpoint() {
  const address = new URL(process.env.ORVIK_E2E_URL ?? '');
  return { origin: address.origin, token: address.searchParams.get('token') ?? '' };
}

test('save_settings then get_settings round-trips over HTTP', async ({ request }) => {
  const { origin, token } = endpoint();
  const call = (cmd: string, args: object) =>
    request.post(`${origin}/ipc`, { headers: { 'X-Orvik-Token': token }, data: { label: 'main', cmd, args } });

  const saved = await call('save_settings', {
    value: { language: 'tr', closeAction: 'exit', dupMinSize: 4096, widgetPos: [5, 6] },
  });
  expect(saved.status()).toBe(200);
  const savedBody = await saved.json();
  expect(savedBody.ok).toBe(true);
  expect(Object.keys(savedBody.value)).toEqual([
    'language', 'closeAction', 'launchStartup', 'autoUpdate',
    'dupMinSize', 'networkWidget', 'widgetPos', 'migrateMinSize',
  ]);
  expect(savedBody.value).toMatchObject({ language: 'tr', closeAction: 'exit', dupMinSize: 4096, widgetPos: null });

  const got = await (await call('get_settings', {})).json();
  expect(got).toEqual({ ok: true, value: { ...savedBody.value, launchStartup: false } });
});

test('a malformed argument and an unknown command are rejected with their texts', async ({ request }) => {
  const { origin, token } = endpoint();
  const call = (cmd: string, args: object) =>
    request.post(`${origin}/ipc`, { headers: { 'X-Orvik-Token': token }, data: { label: 'main', cmd, args } });

  expect(await (await call('save_settings', { value: { dupMinSize: -1 } })).json()).toEqual({
    ok: false,
    error: 'invalid args `value` for command `save_settings`: invalid value: integer `-1`, expected u64',
  });
  expect(await (await call('winupdate_set', {})).json()).toEqual({
    ok: false,
    error: 'invalid args `enabled` for command `winupdate_set`: command winupdate_set missing required key enabled',
  });
  expect(await (await call('Get_settings', {})).json()).toEqual({ ok: false, error: 'Command Get_settings not found' });
  // The stored settings did not change.
  expect((await (await call('get_settings', {})).json()).value.language).toBe('tr');
});

test('calls without the token are refused', async ({ request }) => {
  const { origin } = endpoint();
  const refused = await request.post(`${origin}/ipc`, { data: { label: 'main', cmd: 'get_settings', args: {} } });
  expect(refused.status()).toBe(403);
  expect(await refused.text()).toBe('');
});

test('a page in Chromium receives events from the stream', async ({ page }) => {
  const { origin, token } = endpoint();
  // Any page of the origin will do; the stream needs only the token.
  await page.route(`${origin}/blank`, (route) => route.fulfill({ body: '<!doctype html><title>e2e</title>' }));
  await page.goto(`${origin}/blank`);
  const changed = page.evaluate(
    ([o, t]) =>
      new Promise<string>((resolveEvent) => {
        const source = new EventSource(`${o}/events?token=${t}`);
        source.addEventListener('settings-changed', (e) => {
          source.close();
          resolveEvent((e as MessageEvent).data);
        });
        source.onopen = () =>
          fetch(`${o}/ipc`, {
            method: 'POST',
            headers: { 'X-Orvik-Token': t, 'Content-Type': 'application/json' },
            body: JSON.stringify({ label: 'main', cmd: 'save_settings', args: { value: { language: 'ar' } } }),
          });
      }),
    [origin, token],
  );
  expect(await changed).toBe('null');
});
