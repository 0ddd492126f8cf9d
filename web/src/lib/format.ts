// Text helpers shared by every page: placeholders, counts, sizes, rates, dates and durations.

const LRI = '\u2066';
const PDI = '\u2069';

/** Keeps a left-to-right run (a size, a path, a version) whole inside right-to-left text. */
export function isolateLtr(text: string): string {
  return LRI + text + PDI;
}

/** Replaces {name} placeholders; one without a value stays as written. */
export function fillText(text: string, values: Record<string, unknown> = {}): string {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) => {
    const v = Object.prototype.hasOwnProperty.call(values, name) ? values[name] : undefined;
    return v === undefined || v === null ? whole : String(v);
  });
}

/** Counts inside texts use en-US grouping in every language. */
export function formatCount(n: number): string {
  return n.toLocaleString('en-US');
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

function sizeText(bytes: number | null | undefined, decimals: number): string {
  if (!bytes || !(bytes > 0)) return '0 B';
  const n = Math.min(4, Math.floor(Math.log(bytes) / Math.log(1024)));
  if (n <= 0) return `${bytes} B`;
  const v = bytes / 1024 ** n;
  const digits = v >= 100 && decimals < 2 ? 0 : decimals;
  return `${v.toFixed(digits)} ${UNITS[n]}`;
}

export function formatSize(bytes: number | null | undefined, decimals = 1): string {
  return isolateLtr(sizeText(bytes, decimals));
}

export function formatRate(bytesPerSecond: number | null | undefined): string {
  return isolateLtr(`${sizeText(bytesPerSecond, 1)}/s`);
}

/** Local date and time in the language's locale; Uyghur uses the en-GB layout. */
export function formatDate(ms: number | null | undefined, lang: string): string {
  if (!ms) return '';
  const locale = lang === 'ug' ? 'en-GB' : lang;
  return new Date(ms).toLocaleString(locale, {
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
  });
}

export function splitDuration(seconds: number): { d: number; h: number; m: number } {
  const s = Math.max(0, Math.floor(seconds));
  return { d: Math.floor(s / 86400), h: Math.floor((s % 86400) / 3600), m: Math.floor((s % 3600) / 60) };
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** H:MM:SS from an hour on, MM:SS below; never negative. */
export function formatCountdown(ms: number): string {
  const s = Math.max(0, Math.round(ms / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  return s >= 3600 ? `${h}:${pad2(m)}:${pad2(sec)}` : `${pad2(m)}:${pad2(sec)}`;
}
