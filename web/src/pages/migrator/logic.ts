import { errorCode } from '../../lib/api';
import type { DriveInfo } from '../../lib/types';
import type { Dict } from '../../i18n';
import { EXTRA } from '../../i18n/extra';
import { languageOf } from '../../lib/plural';
import { fillText } from '../../lib/format';

export interface MigCandidate {
  id: string;
  kind: 'known' | 'app' | 'custom';
  name: string;
  path: string;
  size: number;
  migrated: boolean;
  target: string | null;
  /** Why the folder cannot be moved to any drive (the move's own error code); null when it can. */
  blocked: string | null;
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

/** The page's texts for the back end's error codes, of a move or (`restore`) of a restore. */
export function migErrorTexts(d: Dict, restore = false): Record<string, string> {
  const x = EXTRA[languageOf(d)];
  return {
    ...d.migrator.errors,
    program_folder: x.migProgramFolder,
    data_folder: x.migDataFolder,
    bad_drive: x.migBadDrive,
    records_damaged: x.migRecordsDamaged,
    record_failed: x.migRecordFailed,
    old_exists: x.migOldExists,
    old_stuck: x.migOldStuck,
    old_left: restore ? x.migRestoreOldLeft : x.migOldLeft,
    // A restore's "changed": the moved copy is not (or no longer wholly) the folder the move made.
    ...(restore ? { changed: x.migRestoreChanged } : {}),
  };
}

/** Why Move is not offered for a row, as the page says it; null where a move can go ahead. */
export function moveRefusal(row: MigCandidate, destination: string, errors: Record<string, string>): string | null {
  if (row.migrated) return null;
  if (row.blocked) return errors[row.blocked] ?? errors.protected;
  const drive = /^[A-Za-z]:/.test(row.path) ? row.path.slice(0, 2).toUpperCase() : '';
  if (drive && drive === destination.slice(0, 2).toUpperCase()) return errors.same_drive;
  return null;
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

/** What the running move or restore is doing, in words: the step, and the file being copied. */
export function stepText(d: Dict, step: string, file: string): string {
  const x = EXTRA[languageOf(d)];
  if (step === 'prepare') return x.migPreparing;
  if (step === 'verify') return x.migVerifying;
  if (step === 'clean') return x.migCleaning;
  return file ? fillText(x.migCopying, { file }) : '';
}
