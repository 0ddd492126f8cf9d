// The self-updater as the interface uses it: the check at start and in Settings, release notes
// in the user's language, and the install with progress.
import { updater, type DownloadEvent, type Update } from '../host';

export type { Update };

export const UPDATE_TIMEOUT_MS = 20000;

export function checkForUpdate(): Promise<Update | null> {
  return updater.check({ timeout: UPDATE_TIMEOUT_MS });
}

/** Notes may be published as one JSON object with a text per language code. */
export function releaseNotes(update: Pick<Update, 'body'>, lang: string): string {
  const body = update.body ?? '';
  if (!body) return '';
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return body;
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return '';
  const notes = parsed as Record<string, unknown>;
  if (typeof notes[lang] === 'string') return notes[lang] as string;
  return typeof notes.en === 'string' ? notes.en : '';
}

/** Reports progress from 0 to 1; without a known length only the finish is reported. */
export function progressReporter(onProgress: (fraction: number) => void): (e: DownloadEvent) => void {
  let total = 0;
  let sum = 0;
  return (e) => {
    if (e.event === 'Started') {
      total = e.data.contentLength ?? 0;
    } else if (e.event === 'Progress') {
      sum += e.data.chunkLength;
      if (total > 0) onProgress(Math.min(1, sum / total));
    } else if (e.event === 'Finished') {
      onProgress(1);
    }
  };
}

export function installUpdate(update: Update, onProgress: (fraction: number) => void): Promise<void> {
  return updater.downloadAndInstall(update, progressReporter(onProgress));
}
