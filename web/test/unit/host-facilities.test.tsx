import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, render } from '@testing-library/preact';
import { unmountAll } from './unmount';
import { flush, installFakeHost, type FakeHost } from './fakeHost';
import { ToastHost } from '../../src/components/toast';
import { pickFolders, revealItem } from '../../src/components/hostFacilities';
import { DICTIONARIES } from '../../src/i18n';
import { EXTRA } from '../../src/i18n/extra';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  render(<ToastHost />);
});
afterEach(unmountAll);
const toast = () => document.querySelector('.toast')?.textContent ?? '';

describe('what the host cannot do', () => {
  it('says so when the serve host shows no folder dialog', async () => {
    const picked = pickFolders(DICTIONARIES.tr, { multiple: true });
    await act(async () => {
      host.last('plugin:dialog|open').reject('the folder dialog is not available in the browser');
      await flush();
    });
    expect(await picked).toBeNull();
    expect(toast()).toBe(EXTRA.tr.hostCannot);
  });

  it('passes the chosen folders on, one or many', async () => {
    const many = pickFolders(DICTIONARIES.en, { multiple: true });
    host.last('plugin:dialog|open').resolve(['C:\\a', 'C:\\b']);
    expect(await many).toEqual(['C:\\a', 'C:\\b']);
    const one = pickFolders(DICTIONARIES.en, { multiple: false });
    expect(host.last('plugin:dialog|open').args).toEqual({ options: { directory: true, multiple: false } });
    host.last('plugin:dialog|open').resolve('C:\\a');
    expect(await one).toEqual(['C:\\a']);
    expect(toast()).toBe('');
  });

  it('says so when the host cannot show a file in its folder', async () => {
    revealItem(DICTIONARIES.en, 'C:\\a');
    await act(async () => {
      host.last('plugin:opener|reveal_item_in_dir').reject('revealing files is not supported by this host');
      await flush();
    });
    expect(toast()).toBe(EXTRA.en.hostCannot);
  });

  it('stays silent on any other failure', async () => {
    revealItem(DICTIONARIES.en, 'C:\\gone');
    await act(async () => {
      host.last('plugin:opener|reveal_item_in_dir').reject('not_found');
      await flush();
    });
    expect(toast()).toBe('');
  });
});
