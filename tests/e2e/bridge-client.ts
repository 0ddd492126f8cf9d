// What the specs share for reaching the serve host: its address and one command call.
import { expect, type APIRequestContext } from '@playwright/test';

export function endpoint() {
  const url = new URL(process.env.ORVIK_E2E_URL ?? '');
  return { url: url.toString(), origin: url.origin, token: url.searchParams.get('token') ?? '' };
}

// One command straight to the back end; fails the test unless it succeeds, answers its value.
export async function ipc(request: APIRequestContext, cmd: string, args: object) {
  const { origin, token } = endpoint();
  const res = await request.post(`${origin}/ipc`, {
    headers: { 'X-Orvik-Token': token },
    data: { label: 'main', cmd, args },
  });
  expect(res.status()).toBe(200);
  const body = await res.json();
  expect(body.ok, JSON.stringify(body)).toBe(true);
  return body.value;
}
