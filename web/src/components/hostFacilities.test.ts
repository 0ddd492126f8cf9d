import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from '../host';
import { DICTIONARIES } from '../i18n';
import { EXTRA } from '../i18n/extra';
import { pickFolders } from './hostFacilities';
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
