import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render } from '@testing-library/preact';
import { unmountAll } from './unmount';
import { LanguageProvider } from '../../src/i18n/context';
import { OverviewPage } from '../../src/pages/overview/OverviewPage';
import { ToastHost } from '../../src/components/toast';
import { resetModule } from '../../src/state/clean';
import type { Settings } from '../../src/lib/types';
import { flush, installFakeHost, type FakeHost } from './fakeHost';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  resetModule('junk');
  resetModule('privacy');
});
afterEach(() => {
  unmountAll();
  vi.useRealTimers();
});

const item = (id: string, size: number, count: number) => ({
  id, group: 'g', name: id, builtin: true, size, count, checked: true, warning: false,
});

function open() {
  return render(
    <LanguageProvider language="en">
      <OverviewPage settings={{} as Settings} update={() => {}} go={() => {}} />
      <ToastHost />
    </LanguageProvider>,
  );
}

// Clean Now, then the confirmation's button.
async function confirmClean(container: Element, button: HTMLElement) {
  for (const target of [() => button, () => container.querySelector('.modal-foot .btn.primary')!]) {
    await act(async () => {
      fireEvent.click(target());
      await flush();
    });
  }
}

describe('OverviewPage', () => {
  it('a Smart Scan whose junk scan fails still scans privacy, then shows one failure', async () => {
    const view = open();
    await act(async () => {
      fireEvent.click(view.getByTestId('ov-scan'));
      await flush();
    });
    await act(async () => {
      host.last('clean_scan').reject('boom');
      await flush();
    });
    expect(host.last('clean_scan').args).toEqual({ module: 'privacy' });
    await act(async () => {
      host.last('clean_scan').resolve([item('p1', 2048, 600)]);
      await flush();
    });
    expect(view.getByTestId('ov-headline').textContent).toMatch(/can be cleaned$/);
    expect(view.container.querySelectorAll('.toast').length).toBe(1);
  });

  it('Clean Now with a selection only in privacy cleans privacy alone', async () => {
    const view = open();
    await act(async () => {
      fireEvent.click(view.getByTestId('ov-scan'));
      await flush();
    });
    await act(async () => {
      host.last('clean_scan').resolve([{ ...item('j1', 10, 1), checked: false }]);
      await flush();
    });
    await act(async () => {
      host.last('clean_scan').resolve([item('p1', 1024 ** 3, 600)]);
      await flush();
    });
    await confirmClean(view.baseElement, view.getByTestId('ov-clean'));
    expect(host.named('clean_run').map((c) => c.args.module)).toEqual(['privacy']);
  });

  it('reads the drives again after a clean, so the storage figures show the freed space', async () => {
    const GB = 1024 ** 3;
    const drive = (free: number) => ({ mount: 'C:', label: 'Windows', total: 100 * GB, free, removable: false, system: true, fs: 'NTFS' });
    const view = open();
    await act(async () => {
      host.last('sys_info').resolve({ os: 'W', cpu: 'c', gpu: '', ram: 1, computer: 'pc', user: 'me', uptime: 1, bootSeconds: null, drives: [drive(10 * GB)] });
      await flush();
    });
    const storage = () => view.container.querySelector('.stat.orange .stat-value')?.textContent?.replace(/[\u2066-\u2069]/g, '');
    expect(storage()).toBe('10.00 GB');
    await act(async () => {
      fireEvent.click(view.getByTestId('ov-scan'));
      await flush();
    });
    for (const items of [[item('j1', 2 * GB, 5)], [{ ...item('p1', 1, 1), checked: false }]]) {
      await act(async () => {
        host.last('clean_scan').resolve(items);
        await flush();
      });
    }
    await confirmClean(view.baseElement, view.getByTestId('ov-clean'));
    expect(host.named('drives')).toHaveLength(0);
    await act(async () => {
      host.last('clean_run').resolve({ freed: 2 * GB, deleted: 5, skipped: 0, registry: 0 });
      await flush();
    });
    await act(async () => {
      host.last('drives').resolve([drive(12 * GB)]);
      await flush();
    });
    expect(view.getByTestId('ov-headline').textContent).toMatch(/freed$/);
    // An unticked item stayed: the page says what was cleaned, not that nothing is left.
    expect(view.container.querySelector('.ov-subline')!.textContent).toBe('5 files removed');
    expect(storage()).toBe('12.00 GB');
  });

  it('polls live figures every 1.5 s while shown, and stops when left', async () => {
    vi.useFakeTimers();
    host.auto.set('live_stats', { cpu: 12.4, ramUsed: 9, ramTotal: 10, down: 0, up: 0 });
    const view = open();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3100);
    });
    expect(host.named('live_stats').length).toBe(3);
    expect(view.container.querySelector('.stat.blue .stat-value')!.textContent).toBe('12%');
    expect(view.container.querySelector('.stat.green .stat-value')!.textContent).toBe('90%');
    view.unmount();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5000);
    });
    expect(host.named('live_stats').length).toBe(3);
  });
});
