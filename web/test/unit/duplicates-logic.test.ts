import { describe, expect, it } from 'vitest';
import {
  afterDelete,
  bannerText,
  reclaimable,
  scanTypes,
  selectedSize,
  smartSelect,
  toggleFile,
  toggleKind,
  type DupGroup,
} from '../../src/pages/duplicates/logic';
import { DICTIONARIES } from '../../src/i18n';

const file = (path: string, modified: number) => ({ path, name: path, folder: '', modified, kind: 'other' });
const group = (id: string, size: number, files: [string, number][]): DupGroup => ({
  id,
  size,
  kind: 'other',
  files: files.map(([p, m]) => file(p, m)),
});

describe('kind chips', () => {
  it('keeps "all" and the kinds apart and never empty', () => {
    let kinds = toggleKind(['all'], 'image');
    kinds = toggleKind(kinds, 'video');
    expect(kinds).toEqual(['image', 'video']);
    expect(toggleKind(kinds, 'all')).toEqual(['all']);
    expect(toggleKind(['image'], 'image')).toEqual(['all']);
    expect(scanTypes(['all'])).toEqual([]);
    expect(scanTypes(['video', 'image'])).toEqual(['video', 'image']);
  });
});

describe('selection', () => {
  const same = group('g0', 10, [['a', 5], ['b', 5], ['c', 5]]);
  const dated = group('g1', 4, [['x', 30], ['y', 10], ['z', 20]]);

  it('keeps the newest or the oldest, equal times by reply order', () => {
    expect([...smartSelect([same], 'newest')]).toEqual(['a', 'b']);
    expect([...smartSelect([same], 'oldest')]).toEqual(['b', 'c']);
    expect([...smartSelect([dated], 'newest')].sort()).toEqual(['y', 'z']);
    expect(smartSelect([dated], '')).toEqual(smartSelect([dated], 'oldest'));
    expect(smartSelect([dated], 'none').size).toBe(0);
  });

  it('selects in every group, rendered or not', () => {
    const many = Array.from({ length: 450 }, (_, i) => group(`g${i}`, 1, [[`p${i}a`, 1], [`p${i}b`, 2]]));
    expect(smartSelect(many, 'oldest').size).toBe(450);
  });

  it('never lets the last unselected copy be selected', () => {
    const pair = group('g', 3, [['a', 1], ['b', 2]]);
    const one = toggleFile(pair, new Set(), 'a')!;
    expect([...one]).toEqual(['a']);
    expect(toggleFile(pair, one, 'b')).toBeNull();
    expect([...toggleFile(pair, one, 'a')!]).toEqual([]);
  });

  it('sums sizes', () => {
    expect(reclaimable([same, dated])).toBe(10 * 2 + 4 * 2);
    expect(selectedSize([same, dated], new Set(['a', 'x', 'y']))).toBe(10 + 8);
  });
});

describe('deletion reply', () => {
  it('drops the removed files and thin groups, keeps the failed ones', () => {
    const groups = [group('g0', 1, [['a', 1], ['b', 1], ['c', 1]]), group('g1', 1, [['x', 1], ['y', 1]])];
    const next = afterDelete(groups, ['a', 'b', 'x'], { deleted: 2, recycled: 2, recycledBytes: 2, freed: 0, failed: ['b'] });
    expect(next.map((g) => g.files.map((f) => f.path))).toEqual([['b', 'c']]);
  });
  it('drops the groups of a copy changed since the scan: what they free is no longer known', () => {
    const groups = [group('g0', 1, [['a', 1], ['b', 1], ['c', 1]]), group('g1', 1, [['x', 1], ['y', 1]])];
    const report = { deleted: 1, recycled: 1, recycledBytes: 1, freed: 0, failed: ['b'], changed: ['b'] };
    const next = afterDelete(groups, ['b', 'x'], report);
    expect(next).toEqual([]);
    expect(afterDelete(groups, ['b'], report).map((g) => g.id)).toEqual(['g1']);
  });
});

describe('bannerText', () => {
  const binless = new Set(['E:\\a.jpg', 'E:\\b.jpg']);
  it.each([
    ['nothing selected', [], 'Selected files are moved to the Recycle Bin.'],
    ['copies on drives with a bin', ['C:\\a.jpg'], 'Selected files are moved to the Recycle Bin.'],
    [
      'one copy on a drive without',
      ['C:\\a.jpg', 'E:\\a.jpg'],
      '1 of the selected files is on a drive without a Recycle Bin (USB or network) and will be deleted permanently; the others are moved to the Recycle Bin.',
    ],
    [
      'two copies on a drive without',
      ['C:\\a.jpg', 'E:\\a.jpg', 'E:\\b.jpg'],
      '2 of the selected files are on a drive without a Recycle Bin (USB or network) and will be deleted permanently; the others are moved to the Recycle Bin.',
    ],
    ['every copy on a drive without', ['E:\\a.jpg'], 'The selected files are on a drive without a Recycle Bin (USB or network): they will be deleted permanently.'],
  ])('%s', (_name, selected, text) => expect(bannerText(DICTIONARIES.en, new Set(selected), binless)).toBe(text));
});
