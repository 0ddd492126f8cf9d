// Counts in texts follow the language's plural rules: the form written for the count's plural
// category (zero, one, two, few, many) where the language has one, else the tree's general text.
import { DICTIONARIES, LANGUAGES, type Dict, type LangCode } from '../i18n';
import { EXTRA, SINGULAR, type CountedKey } from '../i18n/extra';
import { COUNT_FORMS } from '../i18n/counts';
import { fillText, formatCount } from './format';

const rules = new Map<LangCode, Intl.PluralRules>();

/** The plural category of n in the language ("one", "two", "few", "many", "other"...). */
export function pluralCategory(lang: LangCode, n: number): Intl.LDMLPluralRule {
  let r = rules.get(lang);
  if (!r) {
    try {
      r = new Intl.PluralRules(lang);
    } catch {
      r = new Intl.PluralRules('en');
    }
    rules.set(lang, r);
  }
  return r.select(n);
}

/** The language whose text tree this is; English for a tree of no language. */
export function languageOf(d: Dict): LangCode {
  return LANGUAGES.find((l) => DICTIONARIES[l.code] === d)?.code ?? 'en';
}

function generalText(d: Dict, lang: LangCode, key: CountedKey): string {
  const [section, name] = key.split('.');
  const tree = section === 'extra' ? EXTRA[lang] : (d as unknown as Record<string, Record<string, unknown>>)[section];
  const text = tree?.[name as keyof typeof tree];
  return typeof text === 'string' ? text : key;
}

/**
 * The counted text `key` for n, filled: {n} is n in en-US grouping unless `values` gives it
 * (plain digits, for example); the other placeholders come from `values`.
 */
export function countText(d: Dict, key: CountedKey, n: number, values: Record<string, unknown> = {}): string {
  const lang = languageOf(d);
  const category = pluralCategory(lang, n);
  const form = COUNT_FORMS[lang][key]?.[category] ?? (category === 'one' ? SINGULAR[lang][key] : undefined);
  return fillText(form ?? generalText(d, lang, key), { n: formatCount(n), ...values });
}
