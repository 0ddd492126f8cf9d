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

// The check of the copy can take less than a frame (the restore renames right after it): it is
// shown at least this long, so the step the user is told about is seen.
export const MIN_VERIFY_MS = 700;

let running: RunningMigration | null = null;
let verifyShownAt = 0;
let held: ReturnType<typeof setTimeout> | undefined;
// Set synchronously at the start, so a progress event before the next render is taken.
let underWay = false;
const listeners = new Set<() => void>();
const endListeners = new Set<(source: string) => void>();

function set(next: RunningMigration | null) {
  clearTimeout(held);
  held = undefined;
  if (next?.step === 'verify' && running?.step !== 'verify') verifyShownAt = Date.now();
  running = next;
  for (const listener of [...listeners]) listener();
}

/** Shows a progress event, after the check of the copy has been shown its minimum time. */
function show(next: RunningMigration) {
  const wait = running?.step === 'verify' && next.step !== 'verify' ? verifyShownAt + MIN_VERIFY_MS - Date.now() : 0;
  if (wait <= 0) {
    set(next);
    return;
  }
  clearTimeout(held);
  held = setTimeout(() => set(next), wait);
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
  // The end waits for the check of the copy to have been seen, as a later step would.
  const wait = running?.step === 'verify' ? verifyShownAt + MIN_VERIFY_MS - Date.now() : 0;
  if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
  report(error);
  underWay = false;
  set(null);
  for (const handler of [...endListeners]) handler(source);
}

subscribe<{ source: string; percent: number | null; file?: string; step?: string }>('mig-progress', (p) => {
  if (!underWay || !p) return;
  show({
    source: p.source,
    percent: typeof p.percent === 'number' ? p.percent : 0,
    file: typeof p.file === 'string' ? p.file : '',
    step: STEPS.includes(p.step ?? '') ? (p.step as MigrationStep) : 'copy',
  });
});
