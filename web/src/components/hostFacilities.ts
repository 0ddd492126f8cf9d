// The host's folder dialog and "show in folder", with a word to the user where this host cannot
// offer them (a plain browser on the serve host) instead of nothing happening.
import { hostKind, opener, openDialog, type OpenDialogOptions } from '../host';
import type { Dict } from '../i18n';
import { EXTRA } from '../i18n/extra';
import { languageOf } from '../lib/plural';
import type { Settings } from '../lib/types';
import { showToast } from './toast';

/** Whether a host's error says it has no such facility. */
export function isUnsupported(error: unknown): boolean {
  return /\b(not supported|not available)\b/i.test(String(error));
}

function tellUnavailable(d: Dict) {
  showToast(EXTRA[languageOf(d)].hostCannot);
}

/**
 * The folders the user picked, or null when the dialog was cancelled or cannot be shown here.
 * A host that cannot show a dialog (a plain browser) says so with its error.
 */
export async function pickFolders(d: Dict, options: OpenDialogOptions): Promise<string[] | null> {
  let answer: string | string[] | null;
  try {
    answer = await openDialog({ directory: true, ...options });
  } catch (error) {
    if (isUnsupported(error)) tellUnavailable(d);
    return null;
  }
  if (answer == null) return null;
  const list = Array.isArray(answer) ? answer : [answer];
  return list.length ? list : null;
}

/** Shows the item in its folder; says so where the host cannot. Other failures stay silent. */
export function revealItem(d: Dict, path: string): void {
  opener.revealItemInDir(path).catch((error) => {
    if (isUnsupported(error)) tellUnavailable(d);
  });
}

/**
 * Turns the desktop network widget on or off. A browser cannot show it, so there turning it on
 * gives `say` the reason instead of a switch that does nothing.
 */
export function switchNetworkWidget(d: Dict, on: boolean, update: (patch: Partial<Settings>) => void, say: (text: string) => void) {
  if (on && hostKind() === 'serve') say(EXTRA[languageOf(d)].browserWidget);
  else update({ networkWidget: on });
}
