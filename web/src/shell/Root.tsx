import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { api, subscribe } from '../lib/api';
import type { Settings } from '../lib/types';
import { LanguageProvider } from '../i18n/context';
import type { UpdateSettings } from '../pages/types';
import { AppShell } from './AppShell';

/** Loads the settings, follows every change of them, and saves the user's changes. */
export function Root() {
  const [settings, setSettings] = useState<Settings | null>(null);
  // Always the latest record, so two quick updates in a row both survive.
  const latest = useRef<Settings | null>(null);

  useEffect(() => {
    let live = true;
    const load = () =>
      api.getSettings().then(
        (s) => {
          if (!live) return;
          latest.current = s;
          setSettings(s);
        },
        () => {},
      );
    load();
    const stop = subscribe('settings-changed', load);
    return () => {
      live = false;
      stop();
    };
  }, []);

  const update = useCallback<UpdateSettings>((partial) => {
    if (!latest.current) return;
    const merged = { ...latest.current, ...partial };
    latest.current = merged;
    setSettings(merged);
    api.saveSettings(merged).then(
      (stored) => {
        latest.current = stored;
        setSettings(stored);
      },
      () => {},
    );
  }, []);

  if (!settings) return null;
  return (
    <LanguageProvider language={settings.language}>
      <AppShell settings={settings} update={update} />
    </LanguageProvider>
  );
}
