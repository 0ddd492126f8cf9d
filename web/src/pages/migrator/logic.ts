import { errorCode } from '../../lib/api';
import type { DriveInfo } from '../../lib/types';

export interface MigCandidate {
  id: string;
  kind: 'known' | 'app' | 'custom';
  name: string;
  path: string;
  size: number;
  migrated: boolean;
  target: string | null;
}

export type { DriveInfo } from '../../lib/types';

export const GROUP_ORDER = ['known', 'app', 'custom'] as const;

/** Drives a folder may move to: fixed NTFS drives other than the system drive. */
export function usableDestinations(drives: DriveInfo[]): DriveInfo[] {
  return drives.filter((d) => !d.system && !d.removable && d.fs.toUpperCase() === 'NTFS');
}

/** The mount with the most free bytes; the first one on a tie; '' when there is none. */
export function defaultDestination(drives: DriveInfo[]): string {
  let best: DriveInfo | null = null;
  for (const d of drives) if (!best || d.free > best.free) best = d;
  return best ? best.mount : '';
}

/** The page's text for a back-end error, by the code before the first ":". */
export function migErrorText(error: unknown, errors: Record<string, string>, failed: string): string {
  const code = errorCode(error);
  return Object.prototype.hasOwnProperty.call(errors, code) ? errors[code] : failed;
}

/** Replaces the row of `path` with a fresh reply, keeping its id, kind and name. */
export function applyRefresh(rows: MigCandidate[], path: string, fresh: MigCandidate): MigCandidate[] {
  return rows.map((row) => (row.path === path ? { ...fresh, id: row.id, kind: row.kind, name: row.name } : row));
}

/** Adds a custom row unless a row of the same path (ignoring case) is listed. */
export function addCustom(rows: MigCandidate[], path: string, row: MigCandidate): MigCandidate[] {
  const wanted = path.toLowerCase();
  return rows.some((r) => r.path.toLowerCase() === wanted) ? rows : [...rows, row];
}
