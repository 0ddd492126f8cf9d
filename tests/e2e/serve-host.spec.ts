// What a browser meets at the serve host's address besides the interface: the tab's icon, and
// a page that says what to open when the address lacks the token.
import { expect, test } from '@playwright/test';
import { endpoint } from './bridge-client';

test('an address without the token says which address to open', async ({ page }) => {
  const { origin } = endpoint();
  const response = await page.goto(`${origin}/index.html`);
  expect(response?.status()).toBe(403);
  await expect(page.locator('body')).toContainText('open the address the program printed');
  // Nothing of the interface or the back end was handed out.
  expect(await page.locator('script').count()).toBe(0);
});

test('an address typed with "localhost" gets the same page, not an empty refusal', async ({ page }) => {
  const { origin } = endpoint();
  const port = new URL(origin).port;
  for (const path of ['/', '/index.html']) {
    const response = await page.goto(`http://localhost:${port}${path}`);
    expect(response?.status()).toBe(403);
    await expect(page.locator('body')).toContainText('open the address the program printed');
    expect(await page.locator('script').count()).toBe(0);
  }
});

test('the tab shows the program icon', async ({ page }) => {
  const { url, origin } = endpoint();
  await page.goto(url);
  // The page's cookie carries the token to the icon, as the browser's own request does.
  const icon = await page.request.get(`${origin}/favicon.ico`);
  expect(icon.status()).toBe(200);
  expect(icon.headers()['content-type']).toBe('image/x-icon');
  const bytes = await icon.body();
  expect([...bytes.subarray(0, 4)]).toEqual([0, 0, 1, 0]);
});
