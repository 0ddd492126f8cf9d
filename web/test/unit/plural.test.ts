import { describe, expect, it } from 'vitest';
import { DICTIONARIES, LANGUAGES } from '../../src/i18n';
import { EXTRA, SINGULAR } from '../../src/i18n/extra';
import { countText, languageOf, pluralCategory } from '../../src/lib/plural';
import { itemText } from '../../src/pages/cleaner/logic';
import { deletionText } from '../../src/pages/duplicates/logic';

const { en, tr, ar, ug } = DICTIONARIES;
const plain = (s: string) => s.replace(/[\u2066-\u2069]/g, '');
const placeholders = (s: string) => (s.match(/\{[A-Za-z0-9_]+\}/g) ?? []).sort();

describe('counted texts', () => {
  it.each([
    [en, 'common.files', 1, '1 file'],
    [en, 'common.files', 0, '0 files'],
    [en, 'common.files', 2, '2 files'],
    [en, 'common.files', 1234, '1,234 files'],
    [en, 'common.items', 1, '1 item'],
    [en, 'cleaner.doneSkipped', 1, '1 file was in use and skipped'],
    [en, 'cleaner.doneRegistry', 1, '1 registry entry removed (backed up)'],
    [en, 'confirm.dupTitle', 1, 'Delete 1 file?'],
    [en, 'confirm.dupTitle', 3, 'Delete 3 files?'],
    [tr, 'common.files', 1, '1 dosya'],
    [ar, 'common.files', 1, 'ملف واحد'],
    [ar, 'common.files', 2, '2 ملف'],
    [ar, 'common.files', 11, '11 ملف'],
    [ug, 'common.files', 1, '1 ھۆججەت'],
  ] as const)('%#: %s %i', (d, key, n, text) => {
    expect(countText(d, key, n)).toBe(text);
  });

  it('keeps values given by the caller, the count in plain digits among them', () => {
    expect(countText(en, 'common.items', 1000, { n: '1000' })).toBe('1000 items');
    expect(plain(countText(en, 'duplicates.summary', 1, { groups: '1', size: '2 MB' }))).toBe(
      '1 duplicate group · 2 MB can be freed',
    );
  });

  it('follows the language of the tree it is given', () => {
    for (const l of LANGUAGES) expect(languageOf(DICTIONARIES[l.code])).toBe(l.code);
    expect(pluralCategory('ar', 2)).toBe('two');
    expect(pluralCategory('tr', 1)).toBe('one');
  });

  it('uses the singular in the pages\u2019 own helpers', () => {
    const item = { id: 'app', group: 'apps', name: 'App', builtin: false, size: 1, count: 1, checked: true, warning: false };
    expect(itemText(en, 'junk', item)[1]).toBe('1 file');
  });

  // A singular may spell the count out ("one file"); every other placeholder stays.
  const notCount = (s: string) => placeholders(s).filter((p) => p !== '{n}' && p !== '{groups}');
  it.each(['en', 'ug', 'ar', 'tr'] as const)('%s singular texts keep the general text\u2019s placeholders', (code) => {
    const d = DICTIONARIES[code] as unknown as Record<string, Record<string, string>>;
    for (const [key, one] of Object.entries(SINGULAR[code])) {
      const [section, name] = key.split('.');
      const general = section === 'extra' ? EXTRA[code][name as keyof (typeof EXTRA)['en']] : d[section][name];
      expect(notCount(one), key).toEqual(notCount(general));
      expect(one.trim()).not.toBe('');
    }
  });

  it.each(['ug', 'ar', 'tr'] as const)('%s has every added text, with the English placeholders', (code) => {
    expect(Object.keys(EXTRA[code])).toEqual(Object.keys(EXTRA.en));
    for (const [k, v] of Object.entries(EXTRA[code]))
      expect(placeholders(v), k).toEqual(placeholders(EXTRA.en[k as keyof (typeof EXTRA)['en']]));
  });
});

describe('the duplicate deletion toast', () => {
  const MB = 1024 * 1024;
  it.each([
    ['all to the bin', { deleted: 2, freed: 2 * MB, failed: [] }, ['C:\\a', 'C:\\b'], [], '2 files moved to the Recycle Bin · 2.0 MB freed'],
    ['one to the bin', { deleted: 1, freed: MB, failed: [] }, ['C:\\a'], [], '1 file moved to the Recycle Bin · 1.0 MB freed'],
    [
      'some deleted for good',
      { deleted: 3, freed: 3 * MB, failed: [] },
      ['C:\\a', 'C:\\b', 'E:\\c'],
      ['E:\\c'],
      '2 files moved to the Recycle Bin · 1 file deleted permanently · 3.0 MB freed',
    ],
    ['all deleted for good', { deleted: 2, freed: 2 * MB, failed: [] }, ['E:\\a', 'E:\\b'], ['E:\\a', 'E:\\b'], '2 files deleted permanently · 2.0 MB freed'],
    [
      'a failed copy without a bin',
      { deleted: 1, freed: MB, failed: ['E:\\b'] },
      ['E:\\a', 'E:\\b'],
      ['E:\\a', 'E:\\b'],
      '1 file deleted permanently · 1.0 MB freed · Operation failed: 1',
    ],
  ])('%s', (_name, report, sent, noRecycle, text) => {
    expect(plain(deletionText(en, report, sent, noRecycle))).toBe(text);
  });
});
