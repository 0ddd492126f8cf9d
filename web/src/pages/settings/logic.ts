// The Settings page's pure rules: the threshold choices and what the update and install
// outcomes show.
import { errorCode } from '../../lib/api';
import { fillText, formatSize, isolateLtr } from '../../lib/format';
import { releaseNotes, type Update } from '../../lib/updater';
import type { Dict } from '../../i18n';
import { EXTRA } from '../../i18n/extra';
import { languageOf } from '../../lib/plural';

export const DUP_MIN_SIZES = [0, 102400, 1048576, 10485760, 104857600] as const;
export const MIGRATE_MIN_SIZES = [52428800, 104857600, 209715200, 524288000, 1073741824] as const;

export interface AboutAddresses {
  website: string;
  email: string;
}

/**
 * The maker's web site and e-mail address, given at build time (ORVIK_ABOUT_WEBSITE,
 * ORVIK_ABOUT_EMAIL). About shows only what was given and has the form of a real address: an
 * https address on a public name, an e-mail address with a domain; anything else is left out.
 */
export function aboutAddresses(env: Record<string, unknown> = import.meta.env): AboutAddresses {
  const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
  const website = text(env.ORVIK_ABOUT_WEBSITE);
  const email = text(env.ORVIK_ABOUT_EMAIL);
  return {
    website: realHost(website.match(/^https:\/\/([^/?#\s]+)(?:[/?#]\S*)?$/i)?.[1]) ? website : '',
    email: realHost(email.match(/^[^\s@]+@([^\s@]+)$/)?.[1]) ? email : '',
  };
}

// Names reserved for examples and tests (RFC 2606, RFC 6761) are never a real address.
function realHost(host: string | undefined): boolean {
  if (!host || !/^[a-z0-9-]+(\.[a-z0-9-]+)+$/i.test(host)) return false;
  const lower = host.toLowerCase();
  return !/(^|\.)(example|invalid|localhost|test)$/.test(lower) && !/(^|\.)example\.(com|net|org)$/.test(lower);
}

/** "> 100 KB" with the size's own isolate marks, the whole once more left to right. */
export function thresholdOptions(values: readonly number[]): Array<{ value: number; label: string }> {
  return values.map((value) => ({ value, label: isolateLtr(`> ${formatSize(value, 0)}`) }));
}

export interface UpdateStatus {
  text: string;
  ok: boolean;
  update: Update | null;
}

export function foundStatus(d: Dict, update: Update | null, lang: string, version: string): UpdateStatus {
  if (!update) return { text: fillText(d.settings.upToDate, { v: version }), ok: true, update: null };
  const notes = releaseNotes(update, lang);
  const text = fillText(d.settings.available, { v: update.version }) + (notes ? ` ${notes}` : '');
  return { text, ok: true, update };
}

/**
 * A failed install: the updater's "unsupported" answer (this system runs no installer; the
 * verified package was kept) shows as the host says it; every other failure is a download or
 * signature failure.
 */
export function installFailedStatus(d: Dict, error: unknown): UpdateStatus {
  const text = typeof error === 'string' ? error : '';
  if (errorCode(text) === 'unsupported') return { text: text.slice(text.indexOf(':') + 1).trim(), ok: false, update: null };
  return { text: d.settings.installFailed, ok: false, update: null };
}

/** The address without its scheme and the two slashes after it. */
export function displayAddress(url: string): string {
  return url.replace(/^[A-Za-z][A-Za-z0-9+.-]*:\/\//, '');
}

/** A failed update check and why: no answer at all (check the connection), or an answer of no use. */
export function checkFailedText(d: Dict, error: unknown): string {
  const x = EXTRA[languageOf(d)];
  const why = errorCode(typeof error === 'string' ? error : '') === 'unreachable' ? x.updateUnreachable : x.updateBadAnswer;
  return `${d.settings.updateFailed} ${why}`;
}

/** A failed rules update, by the kind its text starts with. */
export function rulesFailedText(d: Dict, error: unknown): string {
  const x = EXTRA[languageOf(d)];
  const code = errorCode(typeof error === 'string' ? error : '');
  if (code === 'unreachable') return x.rulesUnreachable;
  if (code === 'bad_file') return x.rulesBadFile;
  if (code === 'save_failed') return x.rulesSaveFailed;
  return d.common.failed;
}
