// Figures of the speed-test and power dialogs.
import type { EmptyingReport, SpeedProgress, SpeedResult } from '../../lib/types';
import type { Dict } from '../../i18n';
import { countText } from '../../lib/plural';
import { formatSize } from '../../lib/format';

export const toMbps = (bytesPerSecond: number) => (bytesPerSecond * 8) / 1_000_000;

/** No decimals from 100 on, one below (halves upward). */
export function formatMbps(x: number): string {
  if (x >= 100) return String(Math.floor(x + 0.5));
  return (Math.floor(x * 10 + 0.5) / 10).toFixed(1);
}

export interface SpeedLive {
  ping?: number;
  down?: number;
  up?: number;
}

export interface SpeedView {
  running: boolean;
  last: SpeedProgress | null;
  live: SpeedLive;
  result: SpeedResult | null;
}

/** What the gauge shows: its number (or none), unit, ring share, colour and the phase shown. */
export function gauge(v: SpeedView): { number: number | null; unit: '' | 'ms' | 'Mbps'; ring: number; color: string; phase: string } {
  const phase = v.running ? (v.last?.phase ?? 'ping') : 'done';
  let number: number | null = null;
  if (v.running) {
    if (phase === 'ping') number = v.live.ping ?? null;
    else if (phase === 'down') number = v.live.down === undefined ? null : toMbps(v.live.down);
    else number = v.live.up === undefined ? null : toMbps(v.live.up);
  } else if (v.result) {
    number = toMbps(v.result.down);
  }
  const unit = number === null ? '' : v.running && phase === 'ping' ? 'ms' : 'Mbps';
  const ring = v.running ? (v.last?.percent ?? 0) : v.result ? 1 : 0;
  return { number, unit, ring, color: phase === 'up' ? '#8b5cf6' : '#4f46e5', phase };
}

/** The text of a clamped custom minutes field: 0 … 1440, 0 for anything not a number. */
export function clampMinutes(typed: string): number {
  const n = Number(typed);
  if (typed.trim() === '' || !Number.isFinite(n)) return 0;
  return Math.min(1440, Math.max(0, n));
}

const BIN_REASONS = {
  '': 'extra.binFailed',
  denied: 'extra.binDenied',
  inUse: 'extra.binInUse',
  readOnlyDrive: 'extra.binReadOnlyDrive',
  failed: 'extra.binFailed',
  notDeleted: 'extra.binNotDeleted',
} as const;

/**
 * How a tool's result line is coloured: done (green), done only in part (amber), failed (red),
 * or nothing to do (the plain text colour).
 */
export type ToolTone = 'ok' | 'warn' | 'error' | 'none';

export interface ToolMessage {
  text: string;
  tone: ToolTone;
}

/**
 * The Recycle Bin tool's message: emptied, or what stayed and why, one line (joined by "\n") per
 * reason, each in its count's form. A reply without `reasons` gives one line for all it left.
 */
export function emptyingText(d: Dict, report: EmptyingReport): ToolMessage {
  if (report.leftItems === 0) return { text: d.toolbox.recycleDone, tone: 'ok' };
  const parts = report.reasons?.length
    ? report.reasons
    : [{ reason: report.reason, items: report.leftItems, bytes: report.leftBytes }];
  const lines = parts.map(({ reason, items, bytes }) => {
    const why = countText(d, BIN_REASONS[reason] ?? 'extra.binFailed', items);
    return countText(d, 'extra.binLeft', items, { size: formatSize(bytes), why });
  });
  return { text: lines.join('\n'), tone: 'warn' };
}
