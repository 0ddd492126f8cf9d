// Under Wine only (ORVIK_E2E_WINEPREFIX names the prefix the Windows program runs in): a junk
// scan finds files placed in the prefix and a clean removes them from it.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { userInfo } from 'node:os';
import { join } from 'node:path';
import { expect, test } from '@playwright/test';
import { ipc } from './bridge-client';

const prefix = process.env.ORVIK_E2E_WINEPREFIX;

test('a junk scan finds crash dumps placed in the prefix and a clean removes them', async ({ request }) => {
  test.skip(!prefix, 'runs against the Windows program under Wine');
  // Wine names the profile folder after the Unix user.
  const dumps = join(prefix!, 'drive_c/users', userInfo().username, 'AppData/Local/CrashDumps');
  mkdirSync(dumps, { recursive: true });
  const files = [4096, 8192].map((size, i) => {
    const path = join(dumps, `orvik-e2e-${i}.dmp`);
    writeFileSync(path, Buffer.alloc(size, 7));
    return path;
  });

  const items: Array<{ id: string; size: number; count: number }> = await ipc(request, 'clean_scan', {
    module: 'junk',
  });
  const item = items.find((i) => i.id === 'sys_memory_dumps');
  expect(item, JSON.stringify(items.map((i) => i.id))).toBeTruthy();
  expect(item!.size).toBeGreaterThanOrEqual(4096 + 8192);
  expect(item!.count).toBeGreaterThanOrEqual(2);

  const report = await ipc(request, 'clean_run', { module: 'junk', ids: ['sys_memory_dumps'] });
  expect(report.deleted).toBeGreaterThanOrEqual(2);
  expect(report.freed).toBeGreaterThanOrEqual(4096 + 8192);
  for (const path of files) expect(existsSync(path), path).toBe(false);
});
