import { createContext, type ComponentChildren } from 'preact';
import { useContext, useLayoutEffect, useMemo } from 'preact/hooks';
import { DICTIONARIES, isRtl, resolveLanguage, type Dict, type LangCode } from './index';

export interface I18n {
  lang: LangCode;
  d: Dict;
  rtl: boolean;
}

const I18nContext = createContext<I18n>({ lang: 'en', d: DICTIONARIES.en, rtl: false });

export function useI18n(): I18n {
  return useContext(I18nContext);
}

/** Sets the page's lang and dir from the settings' language and gives the texts below it. */
export function LanguageProvider({ language, children }: { language: unknown; children: ComponentChildren }) {
  const lang = resolveLanguage(language);
  const rtl = isRtl(lang);
  useLayoutEffect(() => {
    const root = document.documentElement;
    root.lang = lang;
    root.dir = rtl ? 'rtl' : 'ltr';
  }, [lang, rtl]);
  // Rebuilt only on a language change, so other settings changes leave the texts alone.
  const value = useMemo(() => ({ lang, d: DICTIONARIES[lang], rtl }), [lang, rtl]);
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}
