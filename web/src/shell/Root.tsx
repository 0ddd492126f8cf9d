import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { api, subscribe } from '../lib/api';
import type { Settings } from '../lib/types';
import { LanguageProvider } from '../i18n/context';
import type { UpdateSettings } from '../pages/types';
import { AppShell } from './AppShell';
import { SettingsSync } from './settingsSync';

/** Loads the settings, follows every change of them, and saves the user's changes. */
export function Root() {
  const [settings, setSettings] = useState<Settings | null>(null);
  const sync = useRef<SettingsSync | null>(null);

  useEffect(() => {
    let live = true;
    const current = new SettingsSync(api.saveSettings, api.getSettings, (s) => live && setSettings(s));
    sync.current = current;
    current.reload();
    const stop = subscribe('settings-changed', () => current.reload());
    return () => {
      live = false;
      stop();
    };
  }, []);

  const update = useCallback<UpdateSettings>((partial) => sync.current?.update(partial), []);

  if (!settings) return null;
  return (
    <LanguageProvider language={settings.language}>
      <AppShell settings={settings} update={update} />
    </LanguageProvider>
  );
}
