import { describe, expect, it } from 'vitest';
import { DICTIONARIES, LANGUAGES, resolveLanguage } from '../../src/i18n';

type Tree = { [k: string]: string | readonly string[] | Tree };
type Leaf = { key: string; value: string | readonly string[] };

function leaves(tree: Tree, prefix = ''): Leaf[] {
  return Object.entries(tree).flatMap(([k, v]) =>
    typeof v === 'string' || Array.isArray(v) ? [{ key: prefix + k, value: v as string | string[] }] : leaves(v as Tree, `${prefix}${k}.`),
  );
}

const placeholders = (s: string) => (s.match(/\{[A-Za-z0-9_]+\}/g) ?? []).sort();
const strings = (v: string | readonly string[]) => (typeof v === 'string' ? [v] : [...v]);

// Texts that read the same in another language: names of products and technical terms.
const SAME_ALLOWED = new Set([
  'app.name',
  'nav.winupdate',
  'cleaner.groups.windows',
  'optimizer.wu.title',
  'overview.perfLevels.normal',
  'speed.ping',
  'speed.ms',
  'speed.mbps',
  'settings.rulesDesc',
  'speed.server',
  // Only the order of two counted texts, each of them translated.
  'overview.foundSub',
]);

const en = leaves(DICTIONARIES.en as unknown as Tree);

describe('the text trees', () => {
  it('have 16 sections and 333 texts', () => {
    expect(Object.keys(DICTIONARIES.en)).toHaveLength(16);
    expect(en).toHaveLength(333);
  });

  it.each(['ug', 'ar', 'tr'] as const)('%s has the same keys in the same order, kinds and placeholders', (code) => {
    const other = leaves(DICTIONARIES[code] as unknown as Tree);
    expect(Object.keys(DICTIONARIES[code])).toEqual(Object.keys(DICTIONARIES.en));
    expect(other.map((l) => l.key)).toEqual(en.map((l) => l.key));
    other.forEach((leaf, i) => {
      const ref = en[i];
      expect(Array.isArray(leaf.value), `${code} ${leaf.key} kind`).toBe(Array.isArray(ref.value));
      const a = strings(leaf.value);
      const b = strings(ref.value);
      expect(a.length, `${code} ${leaf.key} length`).toBe(b.length);
      a.forEach((s, j) => expect(placeholders(s), `${code} ${leaf.key}[${j}] placeholders`).toEqual(placeholders(b[j])));
    });
  });

  it.each(['en', 'ug', 'ar', 'tr'] as const)('%s has no empty text', (code) => {
    for (const leaf of leaves(DICTIONARIES[code] as unknown as Tree)) {
      for (const s of strings(leaf.value)) expect(s.trim(), `${code} ${leaf.key}`).not.toBe('');
    }
  });

  it.each(['ug', 'ar', 'tr'] as const)('%s leaves nothing in English but the allowed names', (code) => {
    const other = leaves(DICTIONARIES[code] as unknown as Tree);
    const same = other.filter((leaf, i) => strings(leaf.value).join('|') === strings(en[i].value).join('|')).map((l) => l.key);
    expect(same.filter((k) => !SAME_ALLOWED.has(k))).toEqual([]);
  });

  it.each(['ug', 'ar'] as const)('%s is written in Arabic script', (code) => {
    for (const leaf of leaves(DICTIONARIES[code] as unknown as Tree)) {
      if (SAME_ALLOWED.has(leaf.key)) continue;
      for (const s of strings(leaf.value)) expect(/[\u0600-\u06ff]/.test(s), `${code} ${leaf.key}: ${s}`).toBe(true);
    }
  });

  it('keeps the product name in Latin letters everywhere', () => {
    for (const l of LANGUAGES) expect(DICTIONARIES[l.code].app.name).toBe('Orvik Cleaner');
  });

  it('falls back to English for an unknown language code', () => {
    expect(resolveLanguage('de')).toBe('en');
    expect(resolveLanguage('UG')).toBe('en');
    expect(resolveLanguage(undefined)).toBe('en');
    expect(resolveLanguage('ar')).toBe('ar');
  });
});
