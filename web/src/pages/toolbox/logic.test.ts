import { describe, expect, it } from 'vitest';
import { countText } from '../../lib/plural';
import { clampMinutes, emptyingText, formatMbps, gauge, toMbps } from './logic';
import { DICTIONARIES, type LangCode } from '../../i18n';
import type { EmptyingReport } from '../../lib/types';

describe('speed figures', () => {
  it('shows Mbps with the documented decimals', () => {
    expect(formatMbps(toMbps(12_500_000))).toBe('100');
    expect(formatMbps(toMbps(1_250_000))).toBe('10.0');
    expect(formatMbps(23.44)).toBe('23.4');
    expect(formatMbps(0)).toBe('0.0');
  });

  it('picks the gauge number by phase', () => {
    const base = { running: true, live: { ping: 23.44, down: 12_500_000 }, result: null };
    expect(gauge({ ...base, last: { phase: 'ping', percent: 0.3, value: 23.44 } })).toMatchObject({
      number: 23.44,
      unit: 'ms',
      ring: 0.3,
      color: '#4f46e5',
    });
    expect(gauge({ ...base, last: { phase: 'down', percent: 0.5, value: 1 } }).number).toBe(100);
    expect(gauge({ ...base, last: { phase: 'up', percent: 0.5, value: 1 } })).toMatchObject({ number: null, unit: '', color: '#8b5cf6' });
    const done = gauge({ running: false, last: null, live: {}, result: { pingMs: 5, jitterMs: 1, down: 1_250_000, up: 1, server: '' } });
    expect(done).toMatchObject({ number: 10, unit: 'Mbps', ring: 1 });
    expect(gauge({ running: false, last: null, live: {}, result: null })).toMatchObject({ number: null, ring: 0 });
  });

  it('clamps the custom minutes', () => {
    expect(clampMinutes('5000')).toBe(1440);
    expect(clampMinutes('')).toBe(0);
    expect(clampMinutes('abc')).toBe(0);
    expect(clampMinutes('45')).toBe(45);
    expect(clampMinutes('2.5')).toBe(2.5);
  });
});

describe('emptying the Recycle Bin', () => {
  const report = (extra: Partial<EmptyingReport>): EmptyingReport => ({
    removedBytes: 0, removedItems: 0, leftBytes: 0, leftItems: 0, reason: '', ...extra,
  });

  it('says emptied only when nothing stayed, else what stayed and why, in each language', () => {
    expect(emptyingText(DICTIONARIES.en, report({ removedItems: 3, removedBytes: 700 }))).toEqual({ text: 'Recycle Bin emptied', tone: 'ok' });
    const left = report({ removedItems: 1, leftItems: 2, leftBytes: 5 * 1024 * 1024, reason: 'notDeleted' });
    // Part of the bin stayed: a warning, not a success.
    expect(emptyingText(DICTIONARIES.en, left)).toEqual({
      text: '2 items (\u20665.0 MB\u2069) stayed in the Recycle Bin: Windows reported them deleted, yet they are still there.',
      tone: 'warn',
    });
    for (const lang of ['ug', 'ar', 'tr'] as const) {
      const { text } = emptyingText(DICTIONARIES[lang], { ...left, reason: 'denied' });
      expect(text).toContain(countText(DICTIONARIES[lang], 'extra.binDenied', left.leftItems));
      expect(text).not.toBe(DICTIONARIES[lang].toolbox.recycleDone);
    }
  });

  it('names one item that stayed in the singular, its reason too', () => {
    const one = report({ leftItems: 1, leftBytes: 410 * 1024, reason: 'inUse' });
    const cases: Array<[LangCode, string]> = [
      ['en', '1 item (\u2066410 KB\u2069) stayed in the Recycle Bin: it is in use by another program.'],
      ['ug', '1 تۈر (\u2066410 KB\u2069) ئەخلەت چېلىكىدە قالدى: ئۇنى باشقا پروگرامما ئىشلىتىۋاتىدۇ.'],
      ['ar', 'بقي عنصر واحد (\u2066410 KB\u2069) في سلة المحذوفات: إنه قيد الاستخدام من برنامج آخر.'],
      ['tr', '1 öğe (\u2066410 KB\u2069) Geri Dönüşüm Kutusu’nda kaldı: başka bir program tarafından kullanılıyor.'],
    ];
    for (const [lang, text] of cases) expect(emptyingText(DICTIONARIES[lang], one).text, lang).toBe(text);
  });

  it('gives one line per reason items stayed for, each with its count and size', () => {
    const two = report({
      leftItems: 3,
      leftBytes: 3 * 1024,
      reason: 'inUse',
      reasons: [
        { reason: 'inUse', items: 1, bytes: 1024 },
        { reason: 'readOnlyDrive', items: 2, bytes: 2 * 1024 },
      ],
    });
    expect(emptyingText(DICTIONARIES.en, two)).toEqual({
      text:
        '1 item (\u20661.0 KB\u2069) stayed in the Recycle Bin: it is in use by another program.\n' +
        '2 items (\u20662.0 KB\u2069) stayed in the Recycle Bin: they are read-only and their drive cannot delete read-only items as they are.',
      tone: 'warn',
    });
    for (const lang of ['ug', 'ar', 'tr'] as const) {
      const lines = emptyingText(DICTIONARIES[lang], two).text.split('\n');
      expect(lines, lang).toHaveLength(2);
      expect(lines[0], lang).toContain(countText(DICTIONARIES[lang], 'extra.binInUse', 1));
      expect(lines[1], lang).toContain(countText(DICTIONARIES[lang], 'extra.binReadOnlyDrive', 2));
    }
  });
});
