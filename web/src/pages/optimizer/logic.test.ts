import { describe, expect, it } from 'vitest';
import type { ContextMenuItem, ServiceItem, StartupItem } from '../../lib/types';
import { DICTIONARIES } from '../../i18n';
import { EXTRA } from '../../i18n/extra';
import { explorerRestartText, matchesSearch, menuSection, serviceButtonDisabled, startupSummary, visibleServices, visibleStartup, withEnabled } from './logic';

const startup = (name: string, command: string, enabled: boolean): StartupItem => ({
  id: `user::${name}`, name, command, exe: command, source: 'user', enabled,
});
const service = (over: Partial<ServiceItem>): ServiceItem => ({
  name: 'Svc', display: 'Service', description: '', running: false, start: 'manual', exe: '', system: false,
  protected: false, ...over,
});
const menu = (id: string, scope: ContextMenuItem['scope'], name: string): ContextMenuItem => ({
  id, name, scope, command: `${name}.exe`, enabled: true, handler: false,
});

describe('optimizer page rules', () => {
  it('matches a query in any field in any letter case', () => {
    expect(matchesSearch('', 'x')).toBe(true);
    expect(matchesSearch('SPOT', 'Discord', 'C:\\spotify.exe')).toBe(true);
    expect(matchesSearch('zzz', 'Discord', 'C:\\spotify.exe')).toBe(false);
  });

  it('counts the whole startup list while the search narrows the rows', () => {
    const items = [startup('Discord', 'a.exe', true), startup('Spotify', 'b.exe', false), startup('Steam', 's.exe', true)];
    expect(startupSummary(items)).toEqual({ n: 2, total: 3 });
    expect(visibleStartup(items, 'spo').map((i) => i.name)).toEqual(['Spotify']);
  });

  it('hides Microsoft services unless asked and searches display, name and description', () => {
    const items = [service({ name: 'Spooler', system: true }), service({ name: 'Steam', display: 'Steam Client', description: 'games' })];
    expect(visibleServices(items, true, '').map((s) => s.name)).toEqual(['Steam']);
    expect(visibleServices(items, false, 'spool').map((s) => s.name)).toEqual(['Spooler']);
    expect(visibleServices(items, false, 'GAMES').map((s) => s.name)).toEqual(['Steam']);
  });

  it('closes the Start/Stop button while busy, for a stopped disabled service and a running protected one', () => {
    expect(serviceButtonDisabled(service({}), '')).toBe(false);
    expect(serviceButtonDisabled(service({}), 'Svc')).toBe(true);
    expect(serviceButtonDisabled(service({ start: 'disabled' }), '')).toBe(true);
    expect(serviceButtonDisabled(service({ start: 'disabled', running: true }), '')).toBe(false);
    expect(serviceButtonDisabled(service({ protected: true, running: true }), '')).toBe(true);
    expect(serviceButtonDisabled(service({ protected: true }), '')).toBe(false);
  });

  it('groups menu rows by scope and changes one row at a time', () => {
    const items = [menu('a', 'file', 'Code'), menu('b', 'folder', 'Git'), menu('c', 'file', 'Zip')];
    expect(menuSection(items, 'file', '').map((i) => i.id)).toEqual(['a', 'c']);
    expect(menuSection(items, 'drive', '')).toEqual([]);
    expect(menuSection(items, 'file', 'zip.EXE').map((i) => i.id)).toEqual(['c']);
    const changed = withEnabled(items, (i) => i.id === 'b', false);
    expect(changed.map((i) => i.enabled)).toEqual([true, false, true]);
    expect(changed[0]).toBe(items[0]);
  });
});

describe('the Explorer restart', () => {
  it('says what happened, in each language', () => {
    expect(explorerRestartText(DICTIONARIES.en, 'restarted')).toBe('Explorer was restarted.');
    for (const lang of ['en', 'ug', 'ar', 'tr'] as const) {
      const d = DICTIONARIES[lang];
      expect(explorerRestartText(d, 'notEnded')).toBe(EXTRA[lang].explorerNotEnded);
      expect(explorerRestartText(d, 'notStarted')).toBe(EXTRA[lang].explorerNotStarted);
    }
  });
});
