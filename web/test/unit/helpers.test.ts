import { describe, expect, it } from 'vitest';
import { avatarColor, avatarLetter } from '../../src/components/avatar';
import { progressReporter, releaseNotes } from '../../src/lib/updater';
import { errorCode } from '../../src/lib/api';

describe('letter avatar', () => {
  it.each([
    ['7-Zip', '7'],
    ['', '?'],
    ['!!! ...', '?'],
    ['  firefox', 'F'],
    ['«مرحبا»', 'م'],
    ['Ünïcode x', 'N'],
    ['😀 app', 'A'],
  ])('%s shows %s', (name, letter) => expect(avatarLetter(name)).toBe(letter));

  it('gives a name always the same palette colour', () => {
    expect(avatarColor('Google Chrome')).toBe(avatarColor('Google Chrome'));
    expect(avatarColor('')).toBe('#3b82f6');
    // "a" is 97, and 97 mod 10 = 7 picks #ef4444.
    expect(avatarColor('a')).toBe('#ef4444');
    const colors = new Set(['Chrome', 'Edge', 'Firefox', 'Opera', 'Brave', 'Vivaldi'].map(avatarColor));
    expect(colors.size).toBeGreaterThan(1);
  });

  it('keeps the hash in 32 unsigned bits for long names', () => {
    expect(avatarColor('x'.repeat(500))).toMatch(/^#[0-9a-f]{6}$/);
  });
});

describe('releaseNotes', () => {
  it.each([
    ['', 'en', ''],
    ['Plain notes', 'tr', 'Plain notes'],
    ['{"en":"Fixes","tr":"Düzeltmeler"}', 'tr', 'Düzeltmeler'],
    ['{"en":"Fixes","tr":"Düzeltmeler"}', 'ar', 'Fixes'],
    ['{"ug":"x"}', 'ar', ''],
    ['42', 'en', ''],
    ['"text"', 'en', ''],
    ['null', 'en', ''],
    ['[1,2]', 'en', ''],
    ['{broken', 'en', '{broken'],
  ])('%s in %s gives %s', (body, lang, text) => expect(releaseNotes({ body }, lang)).toBe(text));
  it('treats a missing body as empty', () => expect(releaseNotes({ body: null }, 'en')).toBe(''));
});

describe('update download progress', () => {
  it('reports the running sum over a known length, capped at 1, and 1 at the end', () => {
    const seen: number[] = [];
    const on = progressReporter((f) => seen.push(f));
    on({ event: 'Started', data: { contentLength: 200 } });
    on({ event: 'Progress', data: { chunkLength: 50 } });
    on({ event: 'Progress', data: { chunkLength: 100 } });
    on({ event: 'Progress', data: { chunkLength: 100 } });
    on({ event: 'Finished' });
    expect(seen).toEqual([0.25, 0.75, 1, 1]);
  });
  it('reports only the finish when the length is unknown', () => {
    const seen: number[] = [];
    const on = progressReporter((f) => seen.push(f));
    on({ event: 'Started', data: { contentLength: null } });
    on({ event: 'Progress', data: { chunkLength: 50 } });
    on({ event: 'Finished' });
    expect(seen).toEqual([1]);
  });
});

describe('errorCode', () => {
  it.each([
    ['in_use: C:\\Users\\me\\Videos', 'in_use'],
    ['busy', 'busy'],
    ['', ''],
  ])('%s gives %s', (text, code) => expect(errorCode(text)).toBe(code));
});
