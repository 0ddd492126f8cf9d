// What the cleaner pages show for the scan's items; the Overview uses the same texts.
import type { Dict } from '../../i18n';
import type { CleanItem, CleanModule, CleanReport } from '../../lib/types';
import { fillText } from '../../lib/format';
import { countText } from '../../lib/plural';
import type { CleanModuleState } from '../../state/clean';

type Pair = readonly [string, string];

function lookup(group: Record<string, Pair>, key: string): Pair | undefined {
  return Object.prototype.hasOwnProperty.call(group, key) ? group[key] : undefined;
}

/** Browser items are "browser::<browser>::<kind>". */
export function itemKind(item: Pick<CleanItem, 'id'>): string {
  return item.id.split('::')[2] ?? '';
}

export function itemText(d: Dict, module: CleanModule, item: CleanItem): [string, string] {
  if (module === 'junk') {
    if (item.builtin) {
      const e = lookup(d.cleaner.items, item.id);
      return e ? [e[0], e[1]] : [item.id, ''];
    }
    if (item.group === 'browser') return [fillText(d.cleaner.browserCache, { name: item.name }), d.privacy.kinds.cache[1]];
    // The count stands beside the row; the name says the rest.
    return [item.name, ''];
  }
  if (item.builtin) {
    const e = lookup(d.privacy.items, item.id);
    return e ? [e[0], e[1]] : [item.id, ''];
  }
  const kind = itemKind(item);
  const e = lookup(d.privacy.kinds, kind);
  return e ? [e[0], e[1]] : [kind, ''];
}

// Built-in items whose entries are registry values or the resolver's names, not files.
const ENTRY_ITEMS = new Set(['win_run_history', 'win_typed_paths', 'win_search_history', 'win_dialog_history', 'win_dns_cache']);
// Items of several kinds at once: files with registry values, the bin's files and folders, the
// clipboard's contents, the rules of applications (file and registry keys).
const MIXED_ITEMS = new Set(['win_recent_docs', 'sys_recycle_bin', 'win_clipboard']);

/** A row's count named by what it counts: files, entries, or items where it mixes kinds. */
export function itemCountText(d: Dict, item: Pick<CleanItem, 'id' | 'group' | 'builtin' | 'count'>): string {
  if (ENTRY_ITEMS.has(item.id)) return countText(d, 'extra.entries', item.count);
  if (MIXED_ITEMS.has(item.id) || (!item.builtin && item.group === 'apps')) return countText(d, 'common.items', item.count);
  return countText(d, 'common.files', item.count);
}

/** Turns a scan's current item (an id for built-in items, a rule name otherwise) into a title. */
export function itemTitle(d: Dict, text: string): string {
  return lookup(d.cleaner.items, text)?.[0] ?? lookup(d.privacy.items, text)?.[0] ?? text;
}

export interface CleanGroup {
  key: string;
  title: string;
  icon: string | null;
  items: CleanItem[];
}

const KIND_ORDER = ['history', 'cookies', 'session', 'tracking', 'site_data', 'forms', 'other'];

export function cleanGroups(d: Dict, module: CleanModule, items: CleanItem[]): CleanGroup[] {
  if (module === 'junk') {
    return (['system', 'browser', 'apps'] as const)
      .map((key) => ({ key, title: d.cleaner.groups[key], icon: null, items: items.filter((i) => i.group === key) }))
      .filter((g) => g.items.length > 0);
  }
  const browsers = new Map<string, CleanItem[]>();
  for (const item of items) {
    if (item.group !== 'browser') continue;
    let list = browsers.get(item.name);
    if (!list) browsers.set(item.name, (list = []));
    list.push(item);
  }
  // A kind outside the known list sorts before all of them; the sort is stable.
  const rank = (item: CleanItem) => KIND_ORDER.indexOf(itemKind(item));
  const groups: CleanGroup[] = [...browsers].map(([name, list]) => ({
    key: `browser:${name}`,
    title: name,
    icon: `browser:${name}`,
    items: [...list].sort((a, b) => rank(a) - rank(b)),
  }));
  const windows = items.filter((i) => i.group === 'windows');
  if (windows.length > 0) groups.push({ key: 'windows', title: d.privacy.windows, icon: null, items: windows });
  return groups;
}

export function cleanWarnings(d: Dict, junk: CleanModuleState | null, privacy: CleanModuleState | null): string[] {
  const selected = (r: CleanModuleState | null) => (r ? r.items.filter((i) => r.checked.has(i.id)) : []);
  const j = selected(junk);
  const p = selected(privacy);
  const lines: string[] = [];
  if (j.some((i) => i.id === 'sys_recycle_bin')) lines.push(d.confirm.recycle);
  if (p.some((i) => !i.builtin && itemKind(i) === 'cookies')) lines.push(d.confirm.cookies);
  if (p.some((i) => !i.builtin && itemKind(i) === 'forms')) lines.push(d.confirm.passwords);
  if (p.some((i) => i.id === 'win_clipboard')) lines.push(d.confirm.clipboard);
  if (j.some((i) => i.warning) || p.some((i) => i.warning)) lines.push(d.confirm.caution);
  return lines;
}

/** The hero's rules count: rounded down to hundreds, 4000 until it is known. */
export function heroRulesCount(rulesCount: number): number {
  return rulesCount > 0 ? Math.floor(rulesCount / 100) * 100 : 4000;
}

const SKIP_TEXTS = {
  inUse: 'cleaner.doneSkipped',
  denied: 'extra.skipDenied',
  readOnlyDrive: 'extra.skipReadOnlyDrive',
  changed: 'extra.skipChanged',
  failed: 'extra.skipFailed',
} as const;

/**
 * The lines of a finished clean over one or both modules: files removed, what stayed by its
 * reason (in use, access denied, read-only on a drive that cannot delete them so, changed since
 * the scan, refused otherwise), registry entries. Skipped files of no known reason are said to
 * be not deleted, never to be in use.
 */
export function cleanedLines(d: Dict, reports: ReadonlyArray<CleanReport | null>): string[] {
  const sum = (key: 'deleted' | 'skipped' | 'registry') => reports.reduce((n, r) => n + (r?.[key] ?? 0), 0);
  const [deleted, skipped, registry] = [sum('deleted'), sum('skipped'), sum('registry')];
  const lines = [countText(d, 'cleaner.doneDetail', deleted)];
  const why = { inUse: 0, denied: 0, readOnlyDrive: 0, changed: 0, failed: 0 };
  for (const r of reports)
    for (const key of Object.keys(why) as Array<keyof typeof why>) why[key] += r?.skippedWhy?.[key] ?? 0;
  why.failed += Math.max(0, skipped - Object.values(why).reduce((a, b) => a + b, 0));
  for (const key of Object.keys(SKIP_TEXTS) as Array<keyof typeof SKIP_TEXTS>)
    if (why[key] > 0) lines.push(countText(d, SKIP_TEXTS[key], why[key]));
  if (registry > 0) lines.push(countText(d, 'cleaner.doneRegistry', registry, { n: String(registry) }));
  return lines;
}
