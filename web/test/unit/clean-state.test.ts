import { beforeEach, describe, expect, it } from 'vitest';
import { flush, installFakeHost, type FakeHost } from './fakeHost';
import type { CleanItem } from '../../src/lib/types';
import {
  cancelModuleScan,
  cleanSelected,
  getModule,
  onStoreChange,
  resetModule,
  selectedBytes,
  setItemsChecked,
  startScan,
  totalBytes,
} from '../../src/state/clean';

const item = (id: string, size: number, checked = true, extra: Partial<CleanItem> = {}): CleanItem => ({
  id,
  group: 'system',
  name: id,
  builtin: true,
  size,
  count: 1,
  checked,
  warning: false,
  ...extra,
});

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  resetModule('junk');
  resetModule('privacy');
});

describe('startScan', () => {
  it('fills the results with the default selection and percent 1', async () => {
    const done = startScan('junk');
    expect(getModule('junk').phase).toBe('scanning');
    expect(host.last('clean_scan').args).toEqual({ module: 'junk' });
    host.last('clean_scan').resolve([item('a', 10), item('b', 5, false)]);
    await expect(done).resolves.toBe(true);
    const r = getModule('junk');
    expect(r.phase).toBe('results');
    expect([...r.checked]).toEqual(['a']);
    expect(r.percent).toBe(1);
    expect(selectedBytes(r)).toBe(10);
    expect(totalBytes(r)).toBe(15);
  });

  it('sends no second scan while the module is scanning or cleaning', async () => {
    startScan('junk');
    await expect(startScan('junk')).resolves.toBe(true);
    expect(host.named('clean_scan')).toHaveLength(1);
    host.last('clean_scan').resolve([item('a', 1)]);
    await flush();
    cleanSelected('junk');
    await expect(startScan('junk')).resolves.toBe(true);
    expect(host.named('clean_scan')).toHaveLength(1);
  });

  it('discards old items, selection and report the moment it starts', async () => {
    const s = startScan('junk');
    host.last('clean_scan').resolve([item('a', 1)]);
    await s;
    startScan('junk');
    expect(getModule('junk')).toMatchObject({ phase: 'scanning', items: [], report: null, percent: 0 });
    expect(getModule('junk').checked.size).toBe(0);
  });

  it('a rejected scan that is still current returns to idle and yields false', async () => {
    const s = startScan('privacy');
    host.last('clean_scan').reject('failed');
    await expect(s).resolves.toBe(false);
    expect(getModule('privacy').phase).toBe('idle');
  });

  it('drops the overtaken reply after a cancel and keeps the new scan', async () => {
    const first = startScan('junk');
    const firstCall = host.last('clean_scan');
    cancelModuleScan('junk');
    expect(host.last('clean_cancel').args).toEqual({ module: 'junk' });
    expect(getModule('junk').phase).toBe('idle');
    const second = startScan('junk');
    const secondCall = host.last('clean_scan');
    firstCall.resolve([]);
    await expect(first).resolves.toBe(true);
    expect(getModule('junk').phase).toBe('scanning');
    secondCall.resolve([item('x', 3)]);
    await expect(second).resolves.toBe(true);
    expect(getModule('junk').items.map((i) => i.id)).toEqual(['x']);
  });

  it('an overtaken rejection changes nothing and yields true', async () => {
    const first = startScan('junk');
    const firstCall = host.last('clean_scan');
    cancelModuleScan('junk');
    firstCall.reject('cancelled');
    await expect(first).resolves.toBe(true);
    expect(getModule('junk').phase).toBe('idle');
  });
});

describe('progress events', () => {
  it('apply only while the module is in the matching phase', async () => {
    host.emit('scan-progress', { module: 'junk', percent: 0.5, current: 'sys_temp_user' });
    expect(getModule('junk').percent).toBe(0);
    const s = startScan('junk');
    host.emit('scan-progress', { module: 'junk', percent: 0.25, current: 'sys_temp_user' });
    host.emit('clean-progress', { module: 'junk', percent: 0.9 });
    host.emit('scan-progress', { module: 'other', percent: 0.9, current: 'x' });
    expect(getModule('junk')).toMatchObject({ percent: 0.25, current: 'sys_temp_user' });
    expect(getModule('privacy').percent).toBe(0);
    host.emit('scan-progress', { module: 'junk', percent: null, current: 'y' });
    expect(getModule('junk').percent).toBeNull();
    host.last('clean_scan').resolve([item('a', 1)]);
    await s;
    host.emit('scan-progress', { module: 'junk', percent: 1, current: '' });
    expect(getModule('junk')).toMatchObject({ phase: 'results', percent: 1, current: 'y' });
  });

  it('a late scan event after a cancel is dropped', () => {
    startScan('privacy');
    cancelModuleScan('privacy');
    host.emit('scan-progress', { module: 'privacy', percent: 1, current: '' });
    expect(getModule('privacy')).toMatchObject({ phase: 'idle', percent: 0 });
  });
});

describe('cleanSelected', () => {
  async function results(items: CleanItem[]) {
    const s = startScan('junk');
    host.last('clean_scan').resolve(items);
    await s;
  }

  it('sends nothing and keeps the phase when nothing is selected', async () => {
    await results([item('a', 1, false)]);
    await expect(cleanSelected('junk')).resolves.toBe(true);
    expect(host.named('clean_run')).toHaveLength(0);
    expect(getModule('junk').phase).toBe('results');
  });

  it('keeps only the unselected items after the clean', async () => {
    await results([item('a', 1), item('b', 2, false), item('c', 3)]);
    const c = cleanSelected('junk');
    expect(getModule('junk')).toMatchObject({ phase: 'cleaning', percent: 0 });
    expect(host.last('clean_run').args).toEqual({ module: 'junk', ids: ['a', 'c'] });
    host.emit('clean-progress', { module: 'junk', percent: 0.5 });
    expect(getModule('junk').percent).toBe(0.5);
    const report = { freed: 4, deleted: 2, skipped: 0, registry: 0 };
    host.last('clean_run').resolve(report);
    await expect(c).resolves.toBe(true);
    const r = getModule('junk');
    expect(r).toMatchObject({ phase: 'done', report });
    expect(r.items.map((i) => i.id)).toEqual(['b']);
    expect(r.checked.size).toBe(0);
    host.emit('clean-progress', { module: 'junk', percent: 1 });
    expect(getModule('junk').percent).toBe(0.5);
  });

  it('a rejected clean keeps items and selection so it can be tried again', async () => {
    await results([item('a', 1), item('b', 2)]);
    const before = getModule('junk');
    const c = cleanSelected('junk');
    host.last('clean_run').reject('failed');
    await expect(c).resolves.toBe(false);
    const r = getModule('junk');
    expect(r.phase).toBe('results');
    expect(r.items).toBe(before.items);
    expect([...r.checked]).toEqual(['a', 'b']);
  });
});

describe('records', () => {
  it('are replaced on change, leaving the other module record untouched', async () => {
    const privacy = getModule('privacy');
    const junk = getModule('junk');
    let calls = 0;
    const stop = onStoreChange(() => calls++);
    setItemsChecked('junk', ['a', 'b'], true);
    setItemsChecked('junk', ['a'], false);
    stop();
    expect(calls).toBe(2);
    expect(getModule('junk')).not.toBe(junk);
    expect(getModule('privacy')).toBe(privacy);
    expect([...getModule('junk').checked]).toEqual(['b']);
    expect(junk.checked.size).toBe(0);
  });
});
