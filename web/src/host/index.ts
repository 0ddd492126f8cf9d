// The one way pages reach the host: program commands, events, the window, menus, dialogs,
// the opener, local files as image URLs and the self-updater. The transport is chosen once,
// at start, by what the page finds around it; no page knows which host runs it.
import { errorText, type Transport } from './transport';
import { gtkHandler, gtkTransport } from './transports/gtk';
import { serveTransport } from './transports/serve';
import { webview2Channel, webview2Transport } from './transports/webview2';

export type { Transport } from './transport';
export type Unlisten = () => void;

let transport: Transport | null = null;
const listeners = new Map<string, Set<(payload: unknown) => void>>();

function dispatch(event: string, payload: unknown) {
  const set = listeners.get(event);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (e) {
      console.error(`listener of "${event}" failed`, e);
    }
  }
}

function detect(): Transport {
  if (gtkHandler(globalThis)) return gtkTransport(globalThis);
  if (webview2Channel(globalThis)) return webview2Transport(globalThis);
  return serveTransport({
    location: globalThis.location,
    fetch: globalThis.fetch.bind(globalThis),
    EventSource: (globalThis as { EventSource?: ServeEventSource }).EventSource,
  });
}
type ServeEventSource = NonNullable<Parameters<typeof serveTransport>[0]['EventSource']>;

// Replaces the transport (tests, or a host that wants to force one).
export function setTransport(t: Transport | null): void {
  transport = t;
  if (t) t.connect(dispatch);
}

function current(): Transport {
  if (!transport) setTransport(detect());
  return transport!;
}

export function hostKind(): Transport['kind'] {
  return current().kind;
}

// Calls a command; rejects with the host's error text.
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await current().call(cmd, args)) as T;
  } catch (e) {
    throw errorText(e);
  }
}

// Listens to a broadcast event; resolves with the function that stops listening.
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  current();
  const wrapped = (p: unknown) => handler(p as T);
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(wrapped);
  return () => {
    const s = listeners.get(event);
    if (!s) return;
    s.delete(wrapped);
    if (s.size === 0) listeners.delete(event);
  };
}

// Framework calls carry the "plugin:<kind>|<call>" names the host's allow-list knows.
function framework<T>(kind: string, call: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(`plugin:${kind}|${call}`, args);
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

// The window this page runs in.
export const currentWindow = {
  minimize: () => framework<void>('window', 'minimize'),
  close: () => framework<void>('window', 'close'),
  hide: () => framework<void>('window', 'hide'),
  show: () => framework<void>('window', 'show'),
  setFocus: () => framework<void>('window', 'set_focus'),
  // Call on a left-button press in a drag area: the window follows the pointer.
  startDragging: () => framework<void>('window', 'start_dragging'),
  scaleFactor: () => framework<number>('window', 'scale_factor'),
  // The window was moved; the position is in physical pixels.
  onMoved: (handler: (pos: PhysicalPosition) => void) => listen<PhysicalPosition>('window-moved', handler),
};

export interface MenuItem {
  id: string;
  text: string;
  action?: () => void;
}

// A native pop-up menu at the pointer (or at a logical position in the window); resolves
// with the chosen item's id, or null when the menu was dismissed.
export async function popupMenu(items: MenuItem[], at?: { x: number; y: number }): Promise<string | null> {
  const chosen = await framework<string | null>('menu', 'popup', {
    items: items.map(({ id, text }) => ({ id, text })),
    ...(at ? { x: at.x, y: at.y } : {}),
  });
  const item = items.find((i) => i.id === chosen);
  item?.action?.();
  return item ? item.id : null;
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
}

// The native open dialog: one path, a list (multiple), or null when cancelled.
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return framework('dialog', 'open', { options });
}

export const opener = {
  // Only mailto:, tel:, http: and https: URLs are opened; others are refused.
  openUrl: (url: string) => framework<void>('opener', 'open_url', { url }),
  revealItemInDir: (path: string) => framework<void>('opener', 'reveal_item_in_dir', { path }),
};

export const paths = {
  homeDir: () => framework<string>('path', 'resolve_directory', { directory: 'home' }),
};

// The URL under which an <img> may show a local file.
export function convertFileSrc(path: string): string {
  return current().assetUrl(path);
}

export interface Update {
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

let downloadChannel = 0;
export const UPDATER_PROGRESS_EVENT = 'updater-progress';

export const updater = {
  // An available update, or null when the installed version is current.
  check: (options: { timeout?: number } = {}) => framework<Update | null>('updater', 'check', options),
  // Downloads, verifies and installs; progress arrives through onEvent.
  async downloadAndInstall(update: Update, onEvent?: (e: DownloadEvent) => void): Promise<void> {
    const channel = `updater-download-${++downloadChannel}`;
    // Every download reports under one event name; the channel tells this one apart.
    const stop = onEvent
      ? await listen<DownloadEvent & { channel?: string }>(UPDATER_PROGRESS_EVENT, (e) => {
          if (e?.channel === channel) onEvent(e);
        })
      : null;
    try {
      await framework<void>('updater', 'download_and_install', { version: update.version, channel });
    } finally {
      stop?.();
    }
  },
};
