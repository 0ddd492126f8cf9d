// The Folder Migrator's one running move or restore, kept at script level: it outlives a visit of
// the page, so a page shown again finds its progress, keeps its buttons disabled and refreshes
// the row when the run ends.
import { useEffect, useState } from 'preact/hooks';
import { api, subscribe } from '../lib/api';

export type MigrationStep = 'prepare' | 'copy' | 'verify' | 'clean';

export interface RunningMigration {
  source: string;
  /** Bytes copied over the folder's size. */
  percent: number;
  /** The file being copied; '' outside the copy. */
  file: string;
  step: MigrationStep;
}

const STEPS: readonly string[] = ['prepare', 'copy', 'verify', 'clean'];

let running: RunningMigration | null = null;
// Set synchronously at the start, so a progress event before the next render is taken.
let underWay = false;
const listeners = new Set<() => void>();
const endListeners = new Set<(source: string) => void>();

function set(next: RunningMigration | null) {
  running = next;
  for (const listener of [...listeners]) listener();
}

export function runningMigration(): RunningMigration | null {
  return running;
}

/** The running move or restore, or null; the calling view renders again when it changes. */
export function useRunningMigration(): RunningMigration | null {
  const [, force] = useState(0);
  useEffect(() => {
    const listener = () => force((n) => n + 1);
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  }, []);
  return running;
}

/** Calls `handler` with the source folder whenever a move or restore ends, however it ended. */
export function onMigrationEnd(handler: (source: string) => void): () => void {
  endListeners.add(handler);
  return () => endListeners.delete(handler);
}

/**
 * Moves `source` to `drive`, or restores it when `drive` is null; `report` gets the outcome
 * (null on success, else the error) even when the page that started it is gone.
 */
export async function runMigration(source: string, drive: string | null, report: (error: unknown) => void): Promise<void> {
  if (underWay) return;
  underWay = true;
  set({ source, percent: 0, file: '', step: 'prepare' });
  let error: unknown = null;
  try {
    if (drive === null) await api.migRestore(source);
    else await api.migMove(source, drive);
  } catch (e) {
    error = e ?? 'failed';
  }
  report(error);
  underWay = false;
  set(null);
  for (const handler of [...endListeners]) handler(source);
}

subscribe<{ source: string; percent: number | null; file?: string; step?: string }>('mig-progress', (p) => {
  if (!underWay || !p) return;
  set({
    source: p.source,
    percent: typeof p.percent === 'number' ? p.percent : 0,
    file: typeof p.file === 'string' ? p.file : '',
    step: STEPS.includes(p.step ?? '') ? (p.step as MigrationStep) : 'copy',
  });
});
