import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from '../host';
import { DICTIONARIES } from '../i18n';
import { EXTRA } from '../i18n/extra';
import { closeWindow, minimizeWindow, pickFolders } from './hostFacilities';
import { showToast } from './toast';

vi.mock('./toast', () => ({ showToast: vi.fn() }));

// A transport of the given kind answering each call with `replies`.
function transport(kind: Transport['kind'], replies: Record<string, () => unknown>): string[] {
  const calls: string[] = [];
  setTransport({
    kind,
    async call(cmd) {
      calls.push(cmd);
      const reply = replies[cmd];
      if (!reply) throw `Command ${cmd} not found`;
      return reply();
    },
    connect() {},
    assetUrl: (p) => p,
  });
  return calls;
}

const d = DICTIONARIES.tr;

describe('the window buttons in a browser', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.mocked(showToast).mockClear();
    setTransport(null);
  });

  it('close asks the host, then closes the browser window, and says how where the browser refuses', async () => {
    for (const closes of [true, false]) {
      const calls = transport('serve', { 'plugin:window|close': () => null });
      const win = {
        closed: false,
        close() {
          if (closes) this.closed = true;
        },
      };
      closeWindow(d, win);
      await vi.runAllTimersAsync();
      expect(calls).toEqual(['plugin:window|close']);
      expect(vi.mocked(showToast).mock.calls).toEqual(closes ? [] : [[EXTRA.tr.browserNoClose]]);
      vi.mocked(showToast).mockClear();
    }
  });

  it('a desktop window closes through its host alone', async () => {
    transport('webview2', { 'plugin:window|close': () => null, 'plugin:window|minimize': () => null });
    const win = { closed: false, close: vi.fn() };
    closeWindow(d, win);
    minimizeWindow(d);
    await vi.runAllTimersAsync();
    expect(win.close).not.toHaveBeenCalled();
    expect(showToast).not.toHaveBeenCalled();
  });

  it('minimise says a browser window cannot be minimised by its page', async () => {
    transport('serve', { 'plugin:window|minimize': () => null });
    minimizeWindow(d);
    await vi.runAllTimersAsync();
    expect(vi.mocked(showToast).mock.calls).toEqual([[EXTRA.tr.browserNoMinimize]]);
  });
});

describe('the folder dialog', () => {
  afterEach(() => {
    vi.mocked(showToast).mockClear();
    setTransport(null);
  });

  it('a cancelled dialog says nothing, also in the browser; a host without one says so', async () => {
    transport('serve', { 'plugin:dialog|open': () => null });
    await expect(pickFolders(d, {})).resolves.toBeNull();
    expect(showToast).not.toHaveBeenCalled();
    transport('serve', {
      'plugin:dialog|open': () => {
        throw 'the folder dialog is not available in the browser';
      },
    });
    await expect(pickFolders(d, {})).resolves.toBeNull();
    expect(vi.mocked(showToast).mock.calls).toEqual([[EXTRA.tr.hostCannot]]);
  });
});
