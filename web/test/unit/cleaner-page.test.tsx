// The PC Cleaner's results head: the figures follow the ticked items.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, fireEvent, render } from '@testing-library/preact';
import { unmountAll } from './unmount';
import { installFakeHost } from './fakeHost';
import { CleanerPage } from '../../src/pages/cleaner/CleanerPage';
import { patchModule, resetModule } from '../../src/state/clean';
import type { PageProps } from '../../src/pages/types';
import type { CleanItem } from '../../src/lib/types';

beforeEach(() => {
  installFakeHost().auto.set('app_info', { version: '1.1.1', rulesVersion: 'x', rulesCount: 4068, dataDir: 'd' });
  resetModule('junk');
});
afterEach(unmountAll);

const item = (id: string, size: number): CleanItem => ({
  id, group: 'apps', name: id, builtin: false, size, count: 2, checked: true, warning: false,
});
const plain = (s: string | null | undefined) => (s ?? '').replace(/[\u2066-\u2069]/g, '');

describe('the results head', () => {
  it('counts the ticked items beside the ticked size', () => {
    patchModule('junk', { phase: 'results', items: [item('a', 1024), item('b', 2048), item('c', 4096)], checked: new Set(['a', 'b']) });
    const { container } = render(<CleanerPage {...({} as PageProps)} module="junk" />);
    const sel = () => plain(container.querySelector('.result-head .sel')?.textContent);
    expect(sel()).toBe('Selected: 3.0 KB · 2 items');
    act(() => void fireEvent.click(container.querySelector('.item[data-id=b] [role=checkbox]')!));
    expect(sel()).toBe('Selected: 1.0 KB · 1 item');
  });
});
