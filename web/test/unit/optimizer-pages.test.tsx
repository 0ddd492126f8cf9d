import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, fireEvent, render } from '@testing-library/preact';
import { unmountAll } from './unmount';
import { flush, installFakeHost, type FakeHost } from './fakeHost';
import { LanguageProvider } from '../../src/i18n/context';
import { ToastHost } from '../../src/components/toast';
import { OptimizerPage } from '../../src/pages/optimizer/OptimizerPage';
import { WindowsUpdatePage } from '../../src/pages/winupdate/WindowsUpdatePage';
import type { PageProps } from '../../src/pages/types';
import type { ServiceItem } from '../../src/lib/types';

const props = {} as PageProps;
let host: FakeHost;

function show(page: preact.JSX.Element) {
  return render(
    <LanguageProvider language="en">
      {page}
      <ToastHost />
    </LanguageProvider>,
  );
}

async function answer(cmd: string, value: unknown, fail = false) {
  await act(async () => {
    const call = host.last(cmd);
    if (fail) call.reject(value);
    else call.resolve(value);
    await flush();
  });
}

beforeEach(() => {
  host = installFakeHost();
  host.auto.set('file_icons', {});
});
afterEach(unmountAll);

describe('Windows Update page', () => {
  it('asks before turning updates off and names the requested state in the toast', async () => {
    const view = show(<WindowsUpdatePage {...props} />);
    await answer('winupdate_status', { enabled: true, blocked: false, serviceDisabled: false });
    fireEvent.click(view.getByRole('switch'));
    expect(view.getByText('Turn off Windows Update?')).toBeTruthy();
    expect(host.named('winupdate_set')).toHaveLength(0);
    fireEvent.click(view.getByText('Cancel'));
    expect(host.named('winupdate_set')).toHaveLength(0);

    fireEvent.click(view.getByRole('switch'));
    fireEvent.click(view.getByText('Turn off'));
    expect(host.last('winupdate_set').args).toEqual({ enabled: false });
    // The reply says on: the row follows the reply, the toast the request.
    await answer('winupdate_set', { enabled: true, blocked: false, serviceDisabled: false });
    expect(view.getByText('Windows Update is off.')).toBeTruthy();
    expect(view.getByRole('switch').getAttribute('aria-checked')).toBe('true');
  });

  it('turns updates on at once and assumes on when the status fails', async () => {
    const view = show(<WindowsUpdatePage {...props} />);
    await answer('winupdate_status', 'failed', true);
    expect(view.getByText('Operation failed · Some items require administrator rights.')).toBeTruthy();
    expect(view.getByRole('switch').getAttribute('aria-checked')).toBe('true');
    unmountAll();

    const again = show(<WindowsUpdatePage {...props} />);
    await answer('winupdate_status', { enabled: false, blocked: true, serviceDisabled: true });
    fireEvent.click(again.getByRole('switch'));
    expect(host.last('winupdate_set').args).toEqual({ enabled: true });
  });
});

const svc = (over: Partial<ServiceItem>): ServiceItem => ({
  name: 'Svc', display: 'Svc', description: '', running: false, start: 'manual', exe: '', system: false,
  protected: false, ...over,
});

describe('PC Optimizer page', () => {
  it("names a service's start type by the service's display name", async () => {
    const view = show(<OptimizerPage {...props} />);
    await answer('startup_list', []);
    fireEvent.click(view.container.querySelector('[data-tab="services"]')!);
    await answer('services_list', [svc({ name: 'Spooler', display: 'Print Spooler' }), svc({ name: 'Fax', display: 'Fax', start: 'auto' })]);
    fireEvent.click(view.getByRole('button', { name: 'Print Spooler Manual' }));
    expect(view.getByRole('listbox', { name: 'Print Spooler' })).toBeTruthy();
    expect(view.getByRole('button', { name: 'Fax Automatic' })).toBeTruthy();
  });

  it('guards protected and disabled services and resets the filter when the tab comes back', async () => {
    const view = show(<OptimizerPage {...props} />);
    await answer('startup_list', []);
    fireEvent.click(view.container.querySelector('[data-tab="services"]')!);
    await answer('services_list', [
      svc({ name: 'RpcSs', running: true, protected: true }),
      svc({ name: 'Off', start: 'disabled' }),
      svc({ name: 'Boot', start: 'boot' }),
      svc({ name: 'Win', system: true }),
    ]);
    const row = (name: string) => view.container.querySelector(`[data-name="${name}"]`) as HTMLElement | null;
    const button = (name: string) => row(name)!.querySelector('[data-testid="service-run"]') as HTMLButtonElement;
    expect(button('RpcSs').disabled).toBe(true);
    expect(button('RpcSs').title).toBe('Windows needs this service. Changing it could stop Windows from starting.');
    expect(button('Off').disabled).toBe(true);
    expect(row('Boot')!.textContent).toContain('System');
    expect(row('Win')).toBeNull();

    fireEvent.click(view.container.querySelector('.svc-filter [role="switch"]')!);
    expect(row('Win')).not.toBeNull();
    fireEvent.click(button('Win'));
    expect(host.last('service_control').args).toEqual({ name: 'Win', run: true });
    expect(button('Win').disabled).toBe(true);
    await answer('service_control', 'failed', true);
    expect(host.named('services_list')).toHaveLength(2);

    fireEvent.click(view.container.querySelector('[data-tab="menu"]')!);
    await answer('menu_list', [
      { id: 'handler::{23170F69-40C1-278A-1000-000100020000}', name: 'Zip', scope: 'file', command: 'x', enabled: true, handler: true },
    ]);
    const restart = view.getByTestId('restart-explorer');
    expect(restart.className).toContain('outline');
    fireEvent.click(view.getByRole('switch'));
    await answer('menu_set', null);
    expect(restart.className).toContain('primary');
    fireEvent.click(restart);
    expect(restart.className).toContain('outline');

    fireEvent.click(view.container.querySelector('[data-tab="services"]')!);
    await answer('services_list', [svc({ name: 'Win', system: true })]);
    expect(row('Win')).toBeNull();
  });
});
