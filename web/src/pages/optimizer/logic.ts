// The PC Optimizer page's pure rules: search, filters, counts and which actions are open.
import type { ContextMenuItem, ExplorerRestart, MenuScope, ServiceItem, StartType, StartupItem } from '../../lib/types';
import type { Dict } from '../../i18n';
import { EXTRA } from '../../i18n/extra';
import { languageOf } from '../../lib/plural';

/** The start types a service may be given, in the order offered. */
export const OFFERED_START_TYPES: readonly StartType[] = ['auto', 'delayed', 'manual', 'disabled'];
/** Right-click menu sections, in the order shown. */
export const SCOPE_ORDER: readonly MenuScope[] = ['file', 'folder', 'background', 'drive'];

/** True for an empty query, else when a field contains the query in any letter case. */
export function matchesSearch(query: string, ...fields: string[]): boolean {
  if (query === '') return true;
  const q = query.toLowerCase();
  return fields.some((field) => field.toLowerCase().includes(q));
}

/** The failure text for actions that may need administrator rights. */
export function adminFailure(common: { failed: string; adminHint: string }): string {
  return `${common.failed} · ${common.adminHint}`;
}

export function startupSummary(items: StartupItem[]): { n: number; total: number } {
  return { n: items.filter((item) => item.enabled).length, total: items.length };
}

export function visibleStartup(items: StartupItem[], query: string): StartupItem[] {
  return items.filter((item) => matchesSearch(query, item.name, item.command));
}

export function visibleServices(items: ServiceItem[], hideMicrosoft: boolean, query: string): ServiceItem[] {
  return items.filter(
    (item) => (!hideMicrosoft || !item.system) && matchesSearch(query, item.display, item.name, item.description),
  );
}

/**
 * A service's Start/Stop button is closed while its own action runs, for a disabled service that
 * is not running, and for a running protected one.
 */
export function serviceButtonDisabled(item: ServiceItem, busy: string): boolean {
  return busy === item.name || (item.start === 'disabled' && !item.running) || (item.protected && item.running);
}

/** The menu rows of one scope that match the search, in reply order. */
export function menuSection(items: ContextMenuItem[], scope: MenuScope, query: string): ContextMenuItem[] {
  return items.filter((item) => item.scope === scope && matchesSearch(query, item.name, item.command));
}

/** The list with one row's `enabled` changed (the row found by `key`). */
export function withEnabled<T extends { enabled: boolean }>(
  items: T[],
  matches: (item: T) => boolean,
  enabled: boolean,
): T[] {
  return items.map((item) => (matches(item) ? { ...item, enabled } : item));
}

/** What the Explorer restart did, as the page says it. */
export function explorerRestartText(d: Dict, result: ExplorerRestart): string {
  const extra = EXTRA[languageOf(d)];
  if (result === 'restarted') return extra.explorerRestarted;
  if (result === 'notStarted') return extra.explorerNotStarted;
  return extra.explorerNotEnded;
}
