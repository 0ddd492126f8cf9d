import { describe, expect, it } from 'vitest';
import { DICTIONARIES, LANGUAGES } from '../../src/i18n';
import { EXTRA, SINGULAR, type CountedKey } from '../../src/i18n/extra';
import { COUNT_FORMS } from '../../src/i18n/counts';
import { countText, languageOf, pluralCategory } from '../../src/lib/plural';
import { cleanedLines, itemCountText } from '../../src/pages/cleaner/logic';
import { deletionBody, deletionText } from '../../src/pages/duplicates/logic';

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
    [ar, 'common.files', 2, 'ملفان'],
    [ar, 'common.files', 11, '11 ملفًا'],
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
    expect(itemCountText(en, item)).toBe('1 item');
    expect(itemCountText(en, { ...item, id: 'sys_temp_user', group: 'system', builtin: true })).toBe('1 file');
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

  // Every plural category of the language, at the numbers that show where one ends and the next
  // begins: Arabic's dual, plural (3–10), accusative singular (11–99) and singular (100, 1,000),
  // which come round again past each hundred.
  it.each([
    ['ar', 'common.files', [
      [0, '0 ملف'], [1, 'ملف واحد'], [2, 'ملفان'], [3, '3 ملفات'], [10, '10 ملفات'], [11, '11 ملفًا'], [99, '99 ملفًا'],
      [100, '100 ملف'], [101, '101 ملف'], [102, '102 ملف'], [103, '103 ملفات'], [111, '111 ملفًا'], [1000, '1,000 ملف'],
      [1011, '1,011 ملفًا'],
    ]],
    ['ar', 'cleaner.doneDetail', [[0, 'لم يُحذف أي ملف'], [1, 'تم حذف ملف واحد'], [2, 'تم حذف ملفين'], [7, 'تم حذف 7 ملفات'], [42, 'تم حذف 42 ملفًا'], [300, 'تم حذف 300 ملف']]],
    ['ar', 'duplicates.copies', [[2, 'نسختان'], [3, '3 نسخ'], [12, '12 نسخة'], [200, '200 نسخة']]],
    ['ar', 'extra.entries', [[1, 'إدخال واحد'], [2, 'إدخالان'], [5, '5 إدخالات'], [25, '25 إدخالًا'], [100, '100 إدخال']]],
    ['ar', 'common.minutes', [[1, 'دقيقة واحدة'], [2, 'دقيقتان'], [5, '5 دقائق'], [15, '15 دقيقة'], [120, '120 دقيقة']]],
    ['en', 'common.files', [[0, '0 files'], [1, '1 file'], [2, '2 files'], [11, '11 files'], [101, '101 files']]],
    ['tr', 'common.files', [[0, '0 dosya'], [1, '1 dosya'], [2, '2 dosya'], [11, '11 dosya']]],
    ['ug', 'common.files', [[0, '0 ھۆججەت'], [1, '1 ھۆججەت'], [2, '2 ھۆججەت'], [11, '11 ھۆججەت']]],
  ] as const)('%s %s takes the form of each plural category', (code, key, table) => {
    for (const [n, text] of table) expect(countText(DICTIONARIES[code], key as CountedKey, n), `${n}`).toBe(text);
  });

  it('fills the other values into every category\u2019s form, the counted one for many', () => {
    expect(plain(countText(ar, 'optimizer.startupSummary', 12, { n: 3, total: 12 }))).toBe('3 من 12 برنامجًا تبدأ مع Windows');
    expect(plain(countText(ar, 'optimizer.startupSummary', 4, { n: 3, total: 4 }))).toBe('3 من 4 برامج تبدأ مع Windows');
    expect(plain(countText(ar, 'optimizer.startupSummary', 200, { n: 30, total: 200 }))).toBe('30 من 200 برنامج تبدأ مع Windows');
    expect(plain(countText(ar, 'extra.binLeft', 2, { size: '1 MB', why: countText(ar, 'extra.binInUse', 2) }))).toBe(
      'بقي عنصران (1 MB) في سلة المحذوفات: إنهما قيد الاستخدام من برنامج آخر.',
    );
  });

  // A form may leave the count to its words ("ملفان"); every other placeholder stays, and only
  // categories the language has are written.
  it.each(['en', 'ug', 'ar', 'tr'] as const)('%s category forms keep the general text\u2019s placeholders', (code) => {
    const d = DICTIONARIES[code] as unknown as Record<string, Record<string, string>>;
    const categories = new Intl.PluralRules(code).resolvedOptions().pluralCategories;
    for (const [key, forms] of Object.entries(COUNT_FORMS[code])) {
      const [section, name] = key.split('.');
      const general = section === 'extra' ? EXTRA[code][name as keyof (typeof EXTRA)['en']] : d[section][name];
      const counted = key === 'optimizer.startupSummary' ? '{total}' : key === 'duplicates.summary' ? '{groups}' : '{n}';
      for (const [category, form] of Object.entries(forms ?? {})) {
        expect(categories, `${key} ${category}`).toContain(category);
        const others = (s: string) => placeholders(s).filter((p) => p !== counted);
        expect(others(form), `${key} ${category}`).toEqual(others(general));
      }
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
    ['all to the bin', { deleted: 2, recycled: 2, recycledBytes: 2 * MB, freed: 0, failed: [] }, '2 files (2.0 MB) moved to the Recycle Bin'],
    ['one to the bin', { deleted: 1, recycled: 1, recycledBytes: MB, freed: 0, failed: [] }, '1 file (1.0 MB) moved to the Recycle Bin'],
    [
      'some deleted for good: only those free space',
      { deleted: 3, recycled: 2, recycledBytes: 2 * MB, freed: MB, failed: [] },
      '2 files (2.0 MB) moved to the Recycle Bin · 1 file deleted permanently · 1.0 MB freed',
    ],
    ['all deleted for good', { deleted: 2, recycled: 0, recycledBytes: 0, freed: 2 * MB, failed: [] }, '2 files deleted permanently · 2.0 MB freed'],
    [
      'a failed copy without a bin, of no known reason',
      { deleted: 1, recycled: 0, recycledBytes: 0, freed: MB, failed: ['E:\\b'] },
      '1 file deleted permanently · 1.0 MB freed · 1 file could not be deleted',
    ],
    ['nothing removed', { deleted: 0, recycled: 0, recycledBytes: 0, freed: 0, failed: ['C:\\a'] }, '1 file could not be deleted'],
    [
      'copies changed since the scan, and each other reason',
      {
        deleted: 0,
        recycled: 0,
        recycledBytes: 0,
        freed: 0,
        failed: ['C:\\a', 'C:\\b', 'C:\\c', 'C:\\d', 'C:\\e', 'C:\\f'],
        changed: ['C:\\a', 'C:\\b'],
        failedWhy: { changed: 2, inUse: 1, denied: 1, lastCopy: 1, failed: 1 },
      },
      '2 files changed since the scan and were kept; their groups were taken off the list · 1 file is in use by another program · '
        + '1 file could not be deleted: access was denied · 1 file was kept as the last copy of its content · 1 file could not be deleted',
    ],
  ])('%s', (_name, report, text) => {
    expect(plain(deletionText(en, report))).toBe(text);
  });
});

describe('the duplicate deletion confirmation', () => {
  const KB = 1024;
  const groups = [
    { id: 'a', size: 300 * KB, kind: 'image', files: ['C:\\a1', 'C:\\a2'].map((path) => ({ path, name: '', folder: '', modified: 0, kind: 'image' })) },
    { id: 'b', size: 100 * KB, kind: 'audio', files: ['C:\\b1', 'E:\\b2'].map((path) => ({ path, name: '', folder: '', modified: 0, kind: 'audio' })) },
  ];
  it.each([
    ['all to the bin', ['C:\\a2'], [], '300 KB will be moved to the Recycle Bin. One copy of every file is kept.'],
    ['all for good', ['E:\\b2'], ['E:\\b2'], '100 KB will be deleted permanently. One copy of every file is kept.'],
    [
      'some of each',
      ['C:\\a2', 'E:\\b2'],
      ['E:\\b2'],
      '300 KB will be moved to the Recycle Bin and 100 KB deleted permanently. One copy of every file is kept.',
    ],
  ])('%s', (_name, selected, noRecycle, text) => {
    expect(plain(deletionBody(en, groups, new Set(selected), noRecycle))).toBe(text);
  });
});

describe('the lines of a finished clean', () => {
  const report = { freed: 0, deleted: 0, skipped: 0, registry: 0 };
  it.each([
    ['a protected item is never said to be in use', { ...report, skipped: 1, skippedWhy: { inUse: 0, denied: 1, changed: 0, failed: 0 } },
      ['0 files removed', '1 file was kept: access was denied (a protected file)']],
    ['bin items in use and read-only on a drive that cannot delete them so, each on its own line',
      { ...report, skipped: 3, skippedWhy: { inUse: 1, denied: 0, changed: 0, failed: 0, readOnlyDrive: 2 } },
      ['0 files removed', '1 file was in use and skipped',
        '2 read-only items were kept in the Recycle Bin: their drive cannot delete read-only items as they are']],
    ['each reason on its own line', { ...report, deleted: 3, skipped: 6, skippedWhy: { inUse: 2, denied: 0, changed: 3, failed: 1 } },
      ['3 files removed', '2 files were in use and skipped', '3 files changed since the scan and were kept', '1 file could not be deleted']],
    ['skipped files of no known reason are not called in use', { ...report, skipped: 2 }, ['0 files removed', '2 files could not be deleted']],
  ])('%s', (_name, r, lines) => {
    expect(cleanedLines(en, [r])).toEqual(lines);
  });
});
