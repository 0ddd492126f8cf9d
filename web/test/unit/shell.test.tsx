import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render } from '@testing-library/preact';
import { unmountAll } from './unmount';
import { flush, installFakeHost, type FakeHost } from './fakeHost';
import { Root } from '../../src/shell/Root';
import type { Settings } from '../../src/lib/types';
import { getModule, resetModule, startScan } from '../../src/state/clean';

const settings = (extra: Partial<Settings> = {}): Settings => ({
  language: 'en',
  closeAction: 'tray',
  launchStartup: false,
  autoUpdate: false,
  dupMinSize: 1048576,
  networkWidget: false,
  widgetPos: null,
  migrateMinSize: 209715200,
  ...extra,
});

// Pages receive the shell's `update`; the stand-in page hands it to the test.
const seen = vi.hoisted(() => ({ update: null as null | ((p: Record<string, unknown>) => void) }));
vi.mock('../../src/pages/placeholder/PlaceholderPage', () => ({
  PlaceholderPage: (props: { page: string; update: (p: Record<string, unknown>) => void }) => {
    seen.update = props.update;
    return <section data-page={props.page} />;
  },
}));
vi.mock('../../src/pages/overview/OverviewPage', () => ({
  OverviewPage: (props: { update: (p: Record<string, unknown>) => void }) => {
    seen.update = props.update;
    return <section data-page="overview" />;
  },
}));

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.auto.set('app_info', { version: '1.1.1', rulesVersion: 'x', rulesCount: 4068, dataDir: 'd' });
  resetModule('junk');
  resetModule('privacy');
});
afterEach(unmountAll);

async function start(s: Settings) {
  const view = render(<Root />);
  expect(view.container.innerHTML).toBe('');
  await act(async () => {
    host.last('get_settings').resolve(s);
    await flush();
  });
  await act(async () => {
    await flush();
  });
  return view;
}

describe('Root', () => {
  it('shows English left to right for an unknown language', async () => {
    const { container } = await start(settings({ language: 'de' }));
    expect(document.documentElement.lang).toBe('en');
    expect(document.documentElement.dir).toBe('ltr');
    expect(container.querySelector('.titlebar .ver')!.textContent).toBe('1.1.1');
    expect(container.querySelector('[data-page=cleaner]')!.textContent).toContain('PC Cleaner');
  });

  it('follows settings-changed: Arabic and Uyghur turn the page right to left', async () => {
    await start(settings());
    await act(async () => {
      host.emit('settings-changed', null);
      await flush();
      host.last('get_settings').resolve(settings({ language: 'ar' }));
      await flush();
    });
    expect(document.documentElement.dir).toBe('rtl');
    expect(document.documentElement.lang).toBe('ar');
    await act(async () => {
      host.emit('settings-changed', null);
      await flush();
      host.last('get_settings').resolve(settings({ language: 'ug' }));
      await flush();
    });
    expect(document.documentElement.lang).toBe('ug');
    expect(document.documentElement.dir).toBe('rtl');
  });

  it('makes no update request at start while automatic checks are off', async () => {
    await start(settings());
    expect(host.calls.some((c) => c.cmd.startsWith('plugin:updater'))).toBe(false);
  });

  it('checks once at start when they are on and shows the notice', async () => {
    const { container } = await start(settings({ autoUpdate: true }));
    const check = host.last('plugin:updater|check');
    expect(check.args).toEqual({ timeout: 20000 });
    await act(async () => {
      check.resolve({ currentVersion: '1.1.1', version: '1.2.0', date: null, body: null });
      await flush();
    });
    expect(container.querySelector('.toast')!.textContent).toBe('Version 1.2.0 is available. Install it from Settings.');
  });

  it('the tray Smart Scan leaves a running junk scan alone, then scans privacy', async () => {
    await start(settings());
    startScan('junk');
    expect(host.named('clean_scan')).toHaveLength(1);
    await act(async () => {
      host.emit('tray-smart-scan', null);
      await flush();
    });
    expect(host.named('clean_scan').map((c) => c.args.module)).toEqual(['junk', 'privacy']);
    expect(getModule('privacy').phase).toBe('scanning');
  });
});

describe('settings updates', () => {
  it('two quick updates both survive and the stored reply replaces them', async () => {
    await start(settings());
    const update = seen.update!;
    await act(async () => {
      update({ autoUpdate: true });
      update({ dupMinSize: 5 });
      await flush();
    });
    // One save at a time: the second change waits for the first answer and goes with the next.
    let saves = host.named('save_settings');
    expect(saves).toHaveLength(1);
    expect(saves[0].args.value).toEqual(settings({ autoUpdate: true }));
    await act(async () => {
      saves[0].resolve(settings({ autoUpdate: true }));
      await flush();
    });
    saves = host.named('save_settings');
    expect(saves).toHaveLength(2);
    expect(saves[1].args.value).toEqual(settings({ autoUpdate: true, dupMinSize: 5 }));
    await act(async () => {
      saves[1].resolve(settings({ autoUpdate: true, dupMinSize: 5, language: 'tr' }));
      await flush();
    });
    expect(document.documentElement.lang).toBe('tr');
  });

  // A browser page has no window to minimise or hide: the buttons say so where the user acts.
  it.each([
    ['serve', 'tray', 'minimize', null],
    ['serve', 'tray', 'close', null],
    ['serve', 'exit', 'close', 'plugin:window|close'],
    ['gtk', 'tray', 'minimize', 'plugin:window|minimize'],
    ['gtk', 'tray', 'close', 'plugin:window|close'],
  ] as const)('on the %s host with close action %s, %s', async (kind, closeAction, button, call) => {
    host.kind = kind;
    host.auto.set('plugin:window|minimize', null);
    host.auto.set('plugin:window|close', null);
    const view = await start(settings({ closeAction }));
    await act(async () => {
      fireEvent.click(view.container.querySelector(button === 'close' ? '.win-btn.close' : '.win-btn:not(.close)')!);
      await flush();
    });
    const sent = host.calls.filter((c) => c.cmd.startsWith('plugin:window|')).map((c) => c.cmd);
    expect(sent).toEqual(call ? [call] : []);
    const toast = document.querySelector('.toast')?.textContent ?? null;
    expect(toast).toBe(
      call ? null : 'A browser page cannot be minimised or closed from here: use the browser’s own buttons. Orvik Cleaner keeps running.',
    );
  });

  // Icon-only buttons: a screen reader says their names, in the page's language.
  it.each([
    ['en', 'Minimize', 'Close'],
    ['tr', 'Simge durumuna küçült', 'Kapat'],
    ['ar', 'تصغير', 'إغلاق'],
    ['ug', 'كىچىكلىتىش', 'تاقاش'],
  ] as const)('%s: the window buttons and a dialog close cross are named in the language', async (language, minimize, close) => {
    const view = await start(settings({ language }));
    const names = (selector: string) => Array.from(document.querySelectorAll(selector), (e) => e.getAttribute('aria-label'));
    expect(names('.win-btn')).toEqual([minimize, close]);
    await act(async () => {
      fireEvent.click(view.container.querySelector('.nav-item[data-page=contact]')!);
      await flush();
    });
    expect(names('.modal-x')).toEqual([close]);
  });

  it('the last choice wins on the page and in the store, however long the first save takes', async () => {
    await start(settings());
    const update = seen.update!;
    await act(async () => {
      update({ language: 'ar', launchStartup: true });
      await flush();
    });
    expect(document.documentElement.lang).toBe('ar');
    await act(async () => {
      update({ language: 'tr' });
      await flush();
    });
    // The page shows the newer choice at once; the store gets it only after the first save.
    expect(document.documentElement.lang).toBe('tr');
    let saves = host.named('save_settings');
    expect(saves).toHaveLength(1);
    // The first save (which also registered the sign-in task) answers last, then tells every page.
    const reloadsBefore = host.named('get_settings').length;
    await act(async () => {
      host.emit('settings-changed', null);
      await flush();
      saves[0].resolve(settings({ language: 'ar', launchStartup: true }));
      await flush();
    });
    expect(document.documentElement.lang).toBe('tr');
    saves = host.named('save_settings');
    expect(saves).toHaveLength(2);
    expect(saves[1].args.value).toEqual(settings({ language: 'tr', launchStartup: true }));
    await act(async () => {
      saves[1].resolve(settings({ language: 'tr', launchStartup: true }));
      await flush();
      // The reload asked before the second save was answered reads the older record: dropped.
      host.named('get_settings')[reloadsBefore].resolve(settings({ language: 'ar', launchStartup: true }));
      await flush();
    });
    expect(document.documentElement.lang).toBe('tr');
  });
});
