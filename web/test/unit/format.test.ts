import { describe, expect, it } from 'vitest';
import {
  fillText,
  formatCount,
  formatCountdown,
  formatDate,
  formatRate,
  formatSize,
  isolateLtr,
  splitDuration,
} from '../../src/lib/format';

const iso = (s: string) => `\u2066${s}\u2069`;

describe('formatSize', () => {
  it.each([
    [0, undefined, '0 B'],
    [-5, undefined, '0 B'],
    [undefined, undefined, '0 B'],
    [NaN, undefined, '0 B'],
    [999, undefined, '999 B'],
    [1023, undefined, '1023 B'],
    [1024, undefined, '1.0 KB'],
    [1536, undefined, '1.5 KB'],
    [102400, undefined, '100 KB'],
    [102399, undefined, '100.0 KB'],
    [157286400, undefined, '150 MB'],
    [1073741824, 2, '1.00 GB'],
    [1073741824 * 150, 2, '150.00 GB'],
    [1099511627776, undefined, '1.0 TB'],
    [1099511627776 * 2048, undefined, '2048 TB'],
  ] as const)('%s bytes with %s decimals gives %s', (bytes, decimals, text) => {
    expect(formatSize(bytes as number, decimals)).toBe(iso(text));
  });

  it('is exact at every power of 1024', () => {
    for (let n = 1; n <= 4; n++) expect(formatSize(1024 ** n)).toBe(iso(`1.0 ${['KB', 'MB', 'GB', 'TB'][n - 1]}`));
  });
});

describe('formatRate', () => {
  it.each([
    [0, '0 B/s'],
    [512, '512 B/s'],
    [1536, '1.5 KB/s'],
    [12.5 * 1024 * 1024, '12.5 MB/s'],
  ])('%s B/s gives %s', (bps, text) => {
    expect(formatRate(bps)).toBe(iso(text));
  });
});

describe('isolateLtr and en-US grouping', () => {
  it('wraps in left-to-right isolate marks', () => {
    expect(isolateLtr('C:\\Temp')).toBe('\u2066C:\\Temp\u2069');
  });
  it.each([
    [0, '0'],
    [999, '999'],
    [1234, '1,234'],
    [1234567, '1,234,567'],
  ])('%s is grouped as %s', (n, text) => {
    expect(formatCount(n)).toBe(text);
  });
});

describe('fillText', () => {
  it.each([
    ['Version {v} is available. Install it from Settings.', {}, 'Version {v} is available. Install it from Settings.'],
    ['{n} files', { n: 0 }, '0 files'],
    ['{n} files', { n: '1,234' }, '1,234 files'],
    ['{a}{a} {b}', { a: 'x', b: 'y' }, 'xx y'],
    ['{d}d {h}h {m}m', { d: 1, h: 2 }, '1d 2h {m}m'],
    ['{n} files', { n: null }, '{n} files'],
    ['{not a name} {n_2}', { n_2: false }, '{not a name} false'],
    ['{toString}', {}, '{toString}'],
  ] as const)('%s with %o gives %s', (text, values, result) => {
    expect(fillText(text, values as Record<string, unknown>)).toBe(result);
  });
});

describe('formatCountdown', () => {
  it.each([
    [3600000, '1:00:00'],
    [59400, '00:59'],
    [59500, '01:00'],
    [-1000, '00:00'],
    [0, '00:00'],
    [3909000, '1:05:09'],
    [36000000 + 61000, '10:01:01'],
    [3599499, '59:59'],
  ])('%s ms gives %s', (ms, text) => {
    expect(formatCountdown(ms)).toBe(text);
  });
});

describe('splitDuration', () => {
  it.each([
    [0, { d: 0, h: 0, m: 0 }],
    [59, { d: 0, h: 0, m: 0 }],
    [3661, { d: 0, h: 1, m: 1 }],
    [90061, { d: 1, h: 1, m: 1 }],
    [86399, { d: 0, h: 23, m: 59 }],
  ])('%s s gives %o', (s, parts) => {
    expect(splitDuration(s)).toEqual(parts);
  });
});

describe('formatDate', () => {
  const t = new Date(2026, 2, 5, 7, 9).getTime();
  it('is empty for 0 or a missing time', () => {
    expect(formatDate(0, 'en')).toBe('');
    expect(formatDate(undefined, 'en')).toBe('');
  });
  it.each([
    ['en', '03/05/2026, 07:09 AM'],
    ['tr', '05.03.2026 07:09'],
    ['ug', '05/03/2026, 07:09'],
  ])('%s writes %s', (lang, text) => {
    expect(formatDate(t, lang)).toBe(text);
  });
  it('Uyghur uses the en-GB layout', () => {
    expect(formatDate(t, 'ug')).toBe(formatDate(t, 'en-GB'));
  });
});
