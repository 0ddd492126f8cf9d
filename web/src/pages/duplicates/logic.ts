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
  deleted: number;
  freed: number;
  failed: string[];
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

/** The groups once the sent paths, less the failed ones, are gone; thin groups dropped. */
export function afterDelete(groups: DupGroup[], sent: string[], report: DeleteReport): DupGroup[] {
  const failed = new Set(report.failed);
  const removed = new Set(sent.filter((p) => !failed.has(p)));
  return groups
    .map((g) => ({ ...g, files: g.files.filter((f) => !removed.has(f.path)) }))
    .filter((g) => g.files.length >= 2);
}

/** The last segment of a path split at "\" and "/"; the whole path when that is empty. */
export function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}

/**
 * The toast after a deletion: how many copies went to the Recycle Bin and how many were deleted
 * for good (those on a drive without a bin, as `dup_no_recycle` listed them), the bytes freed and
 * the failed count.
 */
export function deletionText(d: Dict, report: DeleteReport, sent: string[], noRecycle: readonly string[]): string {
  const failed = new Set(report.failed);
  const without = new Set(noRecycle);
  const forGood = sent.filter((p) => without.has(p) && !failed.has(p)).length;
  const toBin = Math.max(0, report.deleted - forGood);
  const size = formatSize(report.freed);
  let text: string;
  if (forGood === 0) {
    text = countText(d, 'duplicates.deleted', toBin, { n: String(toBin), size });
  } else {
    const x = EXTRA[languageOf(d)];
    const parts = toBin > 0 ? [countText(d, 'extra.dupToBin', toBin, { n: String(toBin) })] : [];
    parts.push(countText(d, 'extra.dupForGood', forGood, { n: String(forGood) }), fillText(x.dupFreed, { size }));
    text = parts.join(' · ');
  }
  if (report.failed.length) text += ` · ${d.common.failed}: ${report.failed.length}`;
  return text;
}
