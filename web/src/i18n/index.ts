import { en, type Dict } from './en';
import { ug } from './ug';
import { ar } from './ar';
import { tr } from './tr';

export type { Dict };
export type LangCode = 'ug' | 'ar' | 'en' | 'tr';

/** The interface languages, in the order the Settings page lists them. */
export const LANGUAGES: ReadonlyArray<{ code: LangCode; label: string; rtl: boolean }> = [
  { code: 'ug', label: 'ئۇيغۇرچە', rtl: true },
  { code: 'ar', label: 'العربية', rtl: true },
  { code: 'en', label: 'English', rtl: false },
  { code: 'tr', label: 'Türkçe', rtl: false },
];

export const DICTIONARIES: Record<LangCode, Dict> = { en, ug, ar, tr };

/** A settings language outside the four codes means English. */
export function resolveLanguage(language: unknown): LangCode {
  return LANGUAGES.some((l) => l.code === language) ? (language as LangCode) : 'en';
}

export function isRtl(code: LangCode): boolean {
  return LANGUAGES.find((l) => l.code === code)?.rtl ?? false;
}
