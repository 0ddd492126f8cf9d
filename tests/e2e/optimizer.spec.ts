// The PC Optimizer and Windows Update pages switch a startup entry, a service's start type, a
// right-click menu entry and Windows Update on the sample machine. The entries used here (Teams,
// XblGameSave, git_shell, the OneDrive handler) are touched by no other spec.
import { expect, test, type Page } from '@playwright/test';
import { endpoint, ipc } from './bridge-client';
import { expectAccessible } from './page-checks';

const attr = (value: string) => value.replace(/\\/g, '\\\\');
const find = (rows: Array<Record<string, unknown>>, key: string, value: string) => rows.find((row) => row[key] === value);

async function openPage(page: Page, id: string) {
  await page.goto(endpoint().url);
  await page.locator(`.nav-item[data-page="${id}"]`).click();
}

test('switches a startup entry, a service and menu entries on the optimizer page', async ({ page, request }) => {
  await openPage(page, 'optimizer');

  // Startup: Teams off.
  const teams = page.locator('[data-testid="startup-row"][data-id="user::Teams"]');
  await expect(teams.getByRole('switch')).toHaveAttribute('aria-checked', 'true');
  await teams.getByRole('switch').click();
  await expect(teams.getByRole('switch')).toHaveAttribute('aria-checked', 'false');
  expect(find(await ipc(request, 'startup_list', {}), 'id', 'user::Teams')).toMatchObject({ enabled: false });
  await page.screenshot({ path: test.info().outputPath('optimizer-startup.png') });

  // Services: XblGameSave is a Windows service, shown once "Hide Microsoft services" is off.
  await page.locator('[data-tab="services"]').click();
  const xbox = page.locator('[data-testid="service-row"][data-name="XblGameSave"]');
  await expect(page.locator('[data-testid="service-row"]').first()).toBeVisible();
  await expect(xbox).toHaveCount(0);
  await page.locator('.svc-filter').getByRole('switch').click();
  await xbox.locator('.select-btn').click();
  await xbox.locator('.select-opt').nth(3).click();
  await expect
    .poll(async () => find(await ipc(request, 'services_list', {}), 'name', 'XblGameSave')?.start)
    .toBe('disabled');
  // A stopped, disabled service cannot be started from its button.
  await expect(xbox.getByTestId('service-run')).toBeDisabled();
  await page.screenshot({ path: test.info().outputPath('optimizer-services.png') });

  // Right-click menu: hide a verb (Explorer restart stays plain), then block a shell extension.
  await page.locator('[data-tab="menu"]').click();
  const git = page.locator(`[data-testid="menu-row"][data-id="${attr('verb::Directory\\shell\\git_shell')}"]`);
  await git.getByRole('switch').click();
  await expect(git.getByRole('switch')).toHaveAttribute('aria-checked', 'false');
  await expect(page.getByTestId('restart-explorer')).toHaveClass(/outline/);
  const sync = page.locator('[data-testid="menu-row"][data-id="handler::{CB3D0F55-BC2C-4C1A-85ED-23ED75B5106B}"]');
  await sync.getByRole('switch').click();
  await expect(sync.getByRole('switch')).toHaveAttribute('aria-checked', 'false');
  await expect(page.getByTestId('restart-explorer')).toHaveClass(/primary/);
  const menu = await ipc(request, 'menu_list', {});
  expect(find(menu, 'id', 'verb::Directory\\shell\\git_shell')).toMatchObject({ enabled: false, handler: false });
  expect(find(menu, 'id', 'handler::{CB3D0F55-BC2C-4C1A-85ED-23ED75B5106B}')).toMatchObject({ enabled: false });
  await page.screenshot({ path: test.info().outputPath('optimizer-menu.png') });
  await page.getByTestId('restart-explorer').click();
  await expect(page.getByTestId('restart-explorer')).toHaveClass(/outline/);
  // It says what happened: this session's Explorer was ended and started again.
  await expect(page.locator('.toast')).toHaveText('Explorer was restarted.');
});

test('turns Windows Update off after the confirmation and on again', async ({ page, request }) => {
  await openPage(page, 'winupdate');
  const toggle = page.locator('.winupdate-page').getByRole('switch');
  await expect(toggle).toHaveAttribute('aria-checked', 'true');

  await toggle.click();
  await page.locator('.modal .btn.outline').click();
  await expect(page.locator('.modal')).toHaveCount(0);
  expect(await ipc(request, 'winupdate_status', {})).toMatchObject({ enabled: true });

  await toggle.click();
  await expectAccessible(page, 'en Windows Update confirmation', '.modal');
  await page.screenshot({ path: test.info().outputPath('winupdate-confirm.png') });
  await page.locator('.modal .btn.danger').click();
  await expect(toggle).toHaveAttribute('aria-checked', 'false');
  expect(await ipc(request, 'winupdate_status', {})).toEqual({ enabled: false, blocked: true, serviceDisabled: true });

  await toggle.click();
  await expect(toggle).toHaveAttribute('aria-checked', 'true');
  expect(await ipc(request, 'winupdate_status', {})).toEqual({ enabled: true, blocked: false, serviceDisabled: false });
});
