// The Overview's figures: the health score, the start-up speed, the short processor name and
// the combined progress of the Smart Scan.
import type { Dict } from '../../i18n';
import { EXTRA } from '../../i18n/extra';
import { fillText, isolateLtr } from '../../lib/format';
import { languageOf } from '../../lib/plural';
import type { DriveInfo } from '../../lib/types';
import type { CleanModuleState } from '../../state/clean';

/** "Also mounted at C:\Mounts\Backup" for a volume mounted in folders too, else nothing. */
export function otherPathsText(d: Dict, drive: Pick<DriveInfo, 'paths'>): string {
  const paths = drive.paths ?? [];
  if (!paths.length) return '';
  return fillText(EXTRA[languageOf(d)].alsoMounted, { paths: paths.map(isolateLtr).join(', ') });
}

export type HealthLevel = 'excellent' | 'good' | 'fair' | 'poor';
export type PerfLevel = 'veryFast' | 'fast' | 'normal' | 'slow' | 'verySlow';

const GIB = 1024 ** 3;

export function healthScore(
  selected: number,
  privacyCount: number,
  diskUsed: number,
  memUsed: number,
): { score: number; level: HealthLevel } {
  let score = 100;
  score -= Math.min(30, (selected / GIB) * 4);
  score -= Math.min(12, privacyCount / 300);
  score -= Math.max(0, (diskUsed - 0.8) * 100);
  score -= Math.max(0, (memUsed - 0.85) * 60);
  // Halves round upwards; the float sums above land a hair under .5 at times, so round at 1e-9 first.
  const rounded = Math.max(35, Math.floor(Math.round(score * 1e9) / 1e9 + 0.5));
  const level: HealthLevel = rounded >= 90 ? 'excellent' : rounded >= 75 ? 'good' : rounded >= 55 ? 'fair' : 'poor';
  return { score: rounded, level };
}

export function perfLevel(seconds: number): PerfLevel {
  if (seconds <= 15) return 'veryFast';
  if (seconds <= 25) return 'fast';
  if (seconds <= 35) return 'normal';
  if (seconds <= 45) return 'slow';
  return 'verySlow';
}

export function shortCpuName(name: string): string {
  return name
    .replace(/\((R|TM)\)/gi, '')
    .replace(/^\s*(Intel|AMD)\s*(Core\s*)?/i, '')
    .replace(/(\s+\d+-Core)?\s+Processor\s*$/i, '')
    .replace(/\s+CPU\s*@.*$/i, '')
    .trim();
}

/** Progress of the Smart Scan over both modules, 0 to 1. */
export function scanProgress(junk: CleanModuleState, privacy: CleanModuleState): number {
  const junkPart = junk.phase === 'scanning' ? (junk.percent ?? 0) / 2 : junk.phase === 'idle' ? 0 : 0.5;
  const privacyPart =
    privacy.phase === 'scanning' ? (privacy.percent ?? 0) / 2 : privacy.phase === 'results' ? 0.5 : 0;
  return junkPart + privacyPart;
}

/** The used share of a drive, 0 when its size is unknown. */
export function usedShare(free: number, total: number): number {
  return total > 0 ? 1 - free / total : 0;
}

export function driveTone(used: number): 'danger' | 'warn' | undefined {
  return used > 0.9 ? 'danger' : used > 0.8 ? 'warn' : undefined;
}

