// What the Duplicate Finder page decides without the screen: kind chips, smart selection, the
// keep-one rule of a click, and how a deletion reply changes the groups.
import type { Dict } from '../../i18n';
import { EXTRA } from '../../i18n/extra';
import { fillText, formatSize } from '../../lib/format';
import { countText, languageOf } from '../../lib/plural';

export interface DupFile {
  path: string;
  name: string;
  folder: string;
  modified: number;
  kind: string;
}

export interface DupGroup {
  id: string;
  size: number;
  kind: string;
  files: DupFile[];
}

export interface DeleteReport {
  /** Every copy removed, to the Recycle Bin or for good. */
  deleted: number;
  /** Of those, the copies in the Recycle Bin and their bytes (still on the disk). */
  recycled: number;
  recycledBytes: number;
  /** The bytes of the copies deleted for good. */
  freed: number;
  failed: string[];
  /** Of `failed`, the copies that are no longer the file the scan saw. */
  changed?: string[];
  /** Why the failed copies stayed, by kind. */
  failedWhy?: { changed: number; inUse: number; denied: number; lastCopy: number; failed: number };
}

export const DUP_TYPES = ['all', 'image', 'video', 'audio', 'document', 'archive', 'other'] as const;
export type DupType = (typeof DUP_TYPES)[number];
export const DUP_PAGE_SIZE = 200;

/** "all" and the other kinds exclude each other; the set is never empty. Keeps choice order. */
export function toggleKind(kinds: DupType[], kind: DupType): DupType[] {
  if (kind === 'all') return ['all'];
  const rest = kinds.filter((k) => k !== 'all');
  const next = rest.includes(kind) ? rest.filter((k) => k !== kind) : [...rest, kind];
  return next.length ? next : ['all'];
}

/** The `types` argument of the scan: [] for every kind. */
export function scanTypes(kinds: DupType[]): string[] {
  return kinds.includes('all') ? [] : [...kinds];
}

export function reclaimable(groups: DupGroup[]): number {
  return groups.reduce((sum, g) => sum + g.size * (g.files.length - 1), 0);
}

export function selectedSize(groups: DupGroup[], selected: Set<string>): number {
  return groups.reduce((sum, g) => sum + g.size * g.files.filter((f) => selected.has(f.path)).length, 0);
}

/** Every file but one per group, over all groups: "newest" keeps the newest, anything else the oldest. */
export function smartSelect(groups: DupGroup[], mode: string): Set<string> {
  if (mode === 'none') return new Set();
  const selected = new Set<string>();
  for (const group of groups) {
    const byTime = [...group.files].sort((a, b) => a.modified - b.modified);
    const keep = mode === 'newest' ? byTime[byTime.length - 1] : byTime[0];
    for (const file of group.files) if (file !== keep) selected.add(file.path);
  }
  return selected;
}

/** The selection after a click on one file; null when the click would leave no copy unselected. */
export function toggleFile(group: DupGroup, selected: Set<string>, path: string): Set<string> | null {
  const next = new Set(selected);
  if (next.has(path)) {
    next.delete(path);
    return next;
  }
  const unselected = group.files.filter((f) => !selected.has(f.path)).length;
  if (unselected <= 1) return null;
  next.add(path);
  return next;
}

/**
 * The groups once the sent paths, less the failed ones, are gone; thin groups dropped, and the
 * groups holding a copy that changed since the scan too: what they could free is no longer known.
 */
export function afterDelete(groups: DupGroup[], sent: string[], report: DeleteReport): DupGroup[] {
  const failed = new Set(report.failed);
  const removed = new Set(sent.filter((p) => !failed.has(p)));
  const changed = new Set(report.changed ?? []);
  return groups
    .filter((g) => !g.files.some((f) => changed.has(f.path)))
    .map((g) => ({ ...g, files: g.files.filter((f) => !removed.has(f.path)) }))
    .filter((g) => g.files.length >= 2);
}

/** The last segment of a path split at "\" and "/"; the whole path when that is empty. */
export function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}

/**
 * The toast after a deletion: how many copies (and bytes) went to the Recycle Bin, how many were
 * deleted for good and the space that freed, and why the others stayed. Files in the bin free nothing.
 */
export function deletionText(d: Dict, report: DeleteReport): string {
  const forGood = Math.max(0, report.deleted - report.recycled);
  const parts: string[] = [];
  if (report.recycled > 0)
    parts.push(countText(d, 'duplicates.deleted', report.recycled, { n: String(report.recycled), size: formatSize(report.recycledBytes) }));
  if (forGood > 0) {
    const x = EXTRA[languageOf(d)];
    parts.push(countText(d, 'extra.dupForGood', forGood, { n: String(forGood) }), fillText(x.dupFreed, { size: formatSize(report.freed) }));
  }
  const why = report.failedWhy ?? { changed: report.changed?.length ?? 0, inUse: 0, denied: 0, lastCopy: 0, failed: 0 };
  const known = why.changed + why.inUse + why.denied + why.lastCopy + why.failed;
  const other = why.failed + Math.max(0, report.failed.length - known);
  if (why.changed > 0) parts.push(countText(d, 'extra.dupChanged', why.changed));
  if (why.inUse > 0) parts.push(countText(d, 'extra.dupInUse', why.inUse));
  if (why.denied > 0) parts.push(countText(d, 'extra.dupDenied', why.denied));
  if (why.lastCopy > 0) parts.push(countText(d, 'extra.dupLastCopy', why.lastCopy));
  if (other > 0) parts.push(countText(d, 'extra.skipFailed', other));
  return parts.join(' · ');
}

/** The confirmation's body: what goes to the Recycle Bin and what is deleted for good. */
export function deletionBody(d: Dict, groups: DupGroup[], selected: Set<string>, noRecycle: readonly string[]): string {
  const without = new Set(noRecycle);
  const chosen = new Set([...selected].filter((p) => !without.has(p)));
  const gone = new Set([...selected].filter((p) => without.has(p)));
  const toBin = selectedSize(groups, chosen);
  const forGood = selectedSize(groups, gone);
  const x = EXTRA[languageOf(d)];
  if (forGood === 0) return fillText(d.confirm.dupBody, { size: formatSize(toBin) });
  if (chosen.size === 0) return fillText(x.dupBodyGone, { size: formatSize(forGood) });
  return fillText(x.dupBodySplit, { bin: formatSize(toBin), gone: formatSize(forGood) });
}

/**
 * The results banner: where the selected copies go. Copies on a drive without a Recycle Bin
 * (`binless`) are deleted permanently, so the banner names them as the confirmation does.
 */
export function bannerText(d: Dict, selected: Set<string>, binless: ReadonlySet<string>): string {
  const gone = [...selected].filter((p) => binless.has(p)).length;
  if (gone === 0) return d.duplicates.toRecycle;
  if (gone === selected.size) return EXTRA[languageOf(d)].dupBannerGone;
  return countText(d, 'extra.dupBannerSplit', gone);
}
