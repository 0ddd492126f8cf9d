// Under Wine only (ORVIK_E2E_WINEPREFIX names the prefix the Windows program runs in): a junk
// scan finds files placed in the prefix and a clean removes them from it; the Recycle Bin is
// the prefix's own (Wine's bin is the XDG trash of the home tools/wine-env gives the prefix);
// Launch on Startup refuses the folder it makes in Program Files, which Wine reports as the
// user's, and takes it back.
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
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

test('the Recycle Bin item counts and empties the prefix\'s own trash', async ({ request }) => {
  test.skip(!prefix, 'runs against the Windows program under Wine');
  const trash = join(`${prefix}.home`, '.local/share/Trash');
  mkdirSync(join(trash, 'files'), { recursive: true });
  mkdirSync(join(trash, 'info'), { recursive: true });
  const recycled = join(trash, 'files', 'orvik-e2e-recycled.txt');
  writeFileSync(recycled, Buffer.alloc(6000, 3));
  writeFileSync(
    join(trash, 'info', 'orvik-e2e-recycled.txt.trashinfo'),
    '[Trash Info]\nPath=/orvik-e2e-recycled.txt\nDeletionDate=2026-12-01T10:00:00\n',
  );

  const items: Array<{ id: string; size: number; count: number }> = await ipc(request, 'clean_scan', {
    module: 'junk',
  });
  const bin = items.find((i) => i.id === 'sys_recycle_bin');
  expect(bin, JSON.stringify(items.map((i) => i.id))).toBeTruthy();
  expect(bin!.count).toBeGreaterThanOrEqual(1);
  expect(bin!.size).toBeGreaterThanOrEqual(6000);

  await ipc(request, 'clean_run', { module: 'junk', ids: ['sys_recycle_bin'] });
  expect(existsSync(recycled)).toBe(false);
});

// Wine's Task Scheduler keeps each definition as a file; the user's own task is named with the
// user's SID.
function userTasks(): string[] {
  const folder = join(prefix!, 'drive_c/windows/system32/tasks');
  return existsSync(folder)
    ? readdirSync(folder).filter((n) => /^Orvik Cleaner \(S-[0-9-]+\)$/.test(n)).map((n) => join(folder, n))
    : [];
}

// Wine makes every file's security descriptor from its Unix mode, owned by the user, so a
// protected folder that exists already is refused there: the test starts without one.
function removeProtectedFolder() {
  rmSync(join(prefix!, 'drive_c/Program Files/Orvik Cleaner'), { recursive: true, force: true });
  for (const task of userTasks()) rmSync(task, { force: true });
}

test('Launch on Startup takes back the folder it makes in Program Files when it is not for administrators alone, and says why', async ({
  request,
}) => {
  test.skip(!prefix, 'runs against the Windows program under Wine');
  // Wine accepts the Administrators group as the owner of the folder the program makes, but
  // reports every file as the user's: the check of the folder just made, through the handle it
  // was made with, refuses it. Nothing is put in it, no task is made and the folder is deleted
  // through that handle; the Settings row gets the reason from the try. The copy and the task
  // themselves are checked on the simulated machine, the file the copy is read from in the
  // Windows unit tests.
  const folder = join(prefix!, 'drive_c/Program Files/Orvik Cleaner');
  removeProtectedFolder();
  try {
    const saved = await ipc(request, 'save_settings', { value: { launchStartup: true } });
    expect(saved.launchStartup).toBe(false);
    expect(userTasks()).toHaveLength(0);
    expect(existsSync(folder)).toBe(false);
    expect((await ipc(request, 'app_info', {})).startupBlocked).toBe('cannotProtect');
  } finally {
    removeProtectedFolder();
  }
});
