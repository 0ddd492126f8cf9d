// What a mouse can toggle, a keyboard can reach and toggle: Space on check boxes, rows and
// cards, Enter too where it acts as a button.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, fireEvent, render } from '@testing-library/preact';
import { unmountAll } from './unmount';
import { flush, installFakeHost, type FakeHost } from './fakeHost';
import { CleanerPage } from '../../src/pages/cleaner/CleanerPage';
import { DuplicatesPage } from '../../src/pages/duplicates/DuplicatesPage';
import { patchModule, resetModule, getModule } from '../../src/state/clean';
import type { PageProps } from '../../src/pages/types';
import type { CleanItem } from '../../src/lib/types';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.auto.set('app_info', { version: '1.1.1', rulesVersion: 'x', rulesCount: 4068, dataDir: 'd' });
  resetModule('junk');
});
afterEach(unmountAll);

const item = (id: string): CleanItem => ({
  id, group: 'apps', name: id, builtin: false, size: 100, count: 2, checked: true, warning: false,
});
const props = { settings: { dupMinSize: 1048576 } } as unknown as PageProps;
const space = (el: Element) => fireEvent.keyDown(el, { key: ' ' });
// Controls inside other controls, which a screen reader cannot reach: there must be none.
const CONTROL = 'button, input, [role=button], [role=checkbox], [role=switch], [tabindex]';
const nestedControls = (root: Element) => Array.from(root.querySelectorAll(CONTROL)).filter((e) => e.parentElement?.closest(CONTROL));
const enter = (el: Element) => fireEvent.keyDown(el, { key: 'Enter' });

describe('keyboard', () => {
  it('cleaner rows, group check boxes and group heads', async () => {
    patchModule('junk', { phase: 'results', items: [item('a'), item('b')], checked: new Set(['a', 'b']) });
    const { container } = render(<CleanerPage {...props} module="junk" />);
    expect(nestedControls(container)).toEqual([]);
    // The row's check box: the row but its details button.
    const row = () => container.querySelector('.item[data-id=a] [role=checkbox]')!;
    expect(row().getAttribute('tabindex')).toBe('0');
    act(() => void space(row()));
    expect(getModule('junk').checked.has('a')).toBe(false);
    expect(row().getAttribute('aria-checked')).toBe('false');
    // Enter on a check box row does nothing; the page's buttons keep Enter.
    act(() => void enter(row()));
    expect(getModule('junk').checked.has('a')).toBe(false);

    const groupCheck = container.querySelector('.group-head .check')!;
    expect(groupCheck.getAttribute('tabindex')).toBe('0');
    act(() => void space(groupCheck));
    expect([...getModule('junk').checked].sort()).toEqual(['a', 'b']);
    // The group stays unfolded: the check box's key is its own.
    expect(container.querySelector('.group.collapsed')).toBeNull();

    // The button that folds the group lies beside its check box.
    const head = container.querySelector('.group-head [role=button]')!;
    act(() => void enter(head));
    expect(container.querySelector('.group.collapsed')).not.toBeNull();
    act(() => void space(container.querySelector('.group-head [role=button]')!));
    expect(container.querySelector('.group.collapsed')).toBeNull();
  });

  it('duplicate scan locations and file rows', async () => {
    host.auto.set('plugin:path|resolve_directory', 'C:\\Users\\me');
    host.auto.set('drives', [{ mount: 'D:', label: 'Data', total: 100, free: 50 }]);
    const view = render(<DuplicatesPage {...props} />);
    await act(async () => {
      await flush();
    });
    // The card's check box, beside the card's other controls.
    const driveCheck = () => view.container.querySelector('[data-testid=dup-location][data-path="D:\\\\"] > [role=checkbox]')!;
    expect(driveCheck().getAttribute('tabindex')).toBe('0');
    expect(driveCheck().getAttribute('aria-checked')).toBe('false');
    act(() => void space(driveCheck()));
    expect(driveCheck().getAttribute('aria-checked')).toBe('true');
    expect(nestedControls(view.container)).toEqual([]);
    expect(view.getByTestId('dup-add-folder').getAttribute('tabindex')).toBe('0');

    act(() => void fireEvent.click(view.getByTestId('dup-start')));
    const file = (path: string) => ({ path, name: 'a.txt', folder: '', modified: 1, kind: 'other' });
    await act(async () => {
      host.last('dup_scan').resolve([{ id: 'g', size: 10, kind: 'other', files: [file('C:\\a.txt'), file('D:\\a.txt')] }]);
      await flush();
    });
    expect(nestedControls(view.container)).toEqual([]);
    const fileCheck = () => view.getAllByTestId('dup-file')[1].querySelector('[role=checkbox]')!;
    expect(fileCheck().getAttribute('tabindex')).toBe('0');
    act(() => void space(fileCheck()));
    expect(fileCheck().getAttribute('aria-checked')).toBe('true');
    act(() => void space(fileCheck()));
    expect(fileCheck().getAttribute('aria-checked')).toBe('false');
  });
});
