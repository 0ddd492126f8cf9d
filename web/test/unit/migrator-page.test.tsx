import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, fireEvent, render } from '@testing-library/preact';
import { unmountAll } from './unmount';
import { flush, installFakeHost, type FakeHost } from './fakeHost';
import { MigratorPage } from '../../src/pages/migrator/MigratorPage';
import { ToastHost } from '../../src/components/toast';
import { MIN_VERIFY_MS } from '../../src/state/migration';
import type { PageProps } from '../../src/pages/types';

const DOCS = 'C:\\Users\\me\\Documents';
const row = (migrated: boolean) => ({
  id: 'documents',
  kind: 'known',
  name: 'documents',
  path: DOCS,
  size: 5000,
  migrated,
  target: migrated ? 'D:\\OrvikMigrated\\C\\Users\\me\\Documents' : null,
  blocked: null,
});

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.auto.set('mig_candidates', [row(false)]);
  host.auto.set('drives', [{ mount: 'D:', label: 'Data', total: 100, free: 50, removable: false, system: false, fs: 'NTFS' }]);
});
afterEach(unmountAll);

const page = () => render(<MigratorPage {...({} as PageProps)} />);
const docsRow = (c: Element) => c.querySelector(`[data-testid=mig-row]`) as HTMLElement;

describe('a running move', () => {
  it('outlives the page: progress, disabled buttons, the toast and the refreshed row on the next visit', async () => {
    render(<ToastHost />);
    const first = page();
    await act(async () => {
      await flush();
    });
    fireEvent.click(first.getByTestId('mig-move'));
    await act(async () => {
      await flush();
    });
    fireEvent.click(first.getByTestId('mig-confirm'));
    await act(async () => {
      await flush();
    });
    expect(host.named('mig_move')).toHaveLength(1);
    first.unmount();

    const second = page();
    await act(async () => {
      await flush();
    });
    // The run is still this page's: progress on its row, no Move button to press.
    act(() => host.emit('mig-progress', { file: 'x.jpg', percent: 0.42, source: DOCS, step: 'copy' }));
    expect(docsRow(second.container).textContent).toContain('42%');
    expect(second.getByTestId('mig-step').textContent).toBe('Copying x.jpg');
    // After the copy the row says what runs instead of standing at 100 %.
    for (const [step, text] of [
      ['verify', 'Checking the copy…'],
      ['clean', 'Removing the old folder…'],
    ]) {
      act(() => host.emit('mig-progress', { file: '', percent: 1, source: DOCS, step }));
      if (step === 'clean') {
        // The check of the copy stays in view its minimum time, however quickly it ended.
        expect(second.getByTestId('mig-step').textContent).toBe('Checking the copy…');
        await act(async () => {
          await new Promise((resolve) => setTimeout(resolve, MIN_VERIFY_MS + 50));
        });
      }
      expect(second.getByTestId('mig-step').textContent).toBe(text);
      expect(docsRow(second.container).textContent).not.toContain('100%');
    }
    expect((second.getByTestId('mig-move') as HTMLButtonElement).disabled).toBe(true);

    await act(async () => {
      host.last('mig_move').resolve('D:\\OrvikMigrated\\C\\Users\\me\\Documents');
      await flush();
    });
    expect(document.querySelector('.toast')?.textContent).toBe('Folder moved successfully.');
    expect(host.last('mig_custom').args).toEqual({ path: DOCS });
    await act(async () => {
      host.last('mig_custom').resolve(row(true));
      await flush();
    });
    expect(second.queryByTestId('mig-restore')).not.toBeNull();
    expect(docsRow(second.container).textContent).not.toContain('%');
  });
});

describe('a folder that cannot move', () => {
  it('offers no Move and says why, with the move\u2019s own reason', async () => {
    host.auto.set('mig_candidates', [{ ...row(false), id: 'downloads', name: 'downloads', path: 'C:\\Users\\me\\Downloads', blocked: 'program_folder' }, row(false)]);
    const view = page();
    await act(async () => {
      await flush();
    });
    const [downloads, documents] = view.getAllByTestId('mig-row');
    expect((downloads.querySelector('[data-testid=mig-move]') as HTMLButtonElement).disabled).toBe(true);
    expect(downloads.querySelector('[data-testid=mig-refusal]')?.textContent).toMatch(/^Orvik Cleaner itself runs from this folder/);
    expect((documents.querySelector('[data-testid=mig-move]') as HTMLButtonElement).disabled).toBe(false);
    expect(documents.querySelector('[data-testid=mig-refusal]')).toBeNull();
  });
});

describe('the restore dialog', () => {
  it('names the folder’s own drive and the check before anything is removed', async () => {
    host.auto.set('mig_candidates', [{ ...row(true), path: 'E:\\Projects', target: 'D:\\OrvikMigrated\\E\\Projects' }]);
    const view = page();
    await act(async () => {
      await flush();
    });
    fireEvent.click(view.getByTestId('mig-restore'));
    expect(view.getByTestId('mig-dialog-body').textContent).toBe(
      'The folder will be copied back to its original location on drive \u2066E:\u2069. The copy is checked before the moved folder is removed.',
    );
  });
});
