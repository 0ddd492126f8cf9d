// The Windows host: calls and their answers travel over the web view's message channel
// (window.chrome.webview): the page posts {"id","cmd","args"} as text, the host answers
// {"id","ok","value"|"error"} and broadcasts {"event","payload"}. Local files come from the
// asset protocol's http origin.
import type { EventHandler, Transport } from '../transport';

interface MessageChannel {
  postMessage(message: string): void;
  addEventListener(type: 'message', listener: (e: { data: unknown }) => void): void;
}

interface WebView2Window {
  chrome?: { webview?: MessageChannel };
}

interface HostMessage {
  id?: number;
  ok?: boolean;
  value?: unknown;
  error?: unknown;
  event?: string;
  payload?: unknown;
}

export const ASSET_ORIGIN = 'http://asset.localhost';

export function webview2Channel(w: unknown = globalThis): MessageChannel | undefined {
  return (w as WebView2Window).chrome?.webview;
}

export function webview2Transport(w: unknown = globalThis): Transport {
  const channel = webview2Channel(w);
  if (!channel) throw new Error('not running in the WebView2 host');
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  const early: Array<[string, unknown]> = [];
  let deliver: EventHandler | null = null;
  let nextId = 0;
  // Listening at once, so that events sent before connect() are not lost.
  channel.addEventListener('message', (e) => {
    const message = (typeof e.data === 'string' ? JSON.parse(e.data) : e.data) as HostMessage;
    if (typeof message.event === 'string') {
      if (deliver) deliver(message.event, message.payload ?? null);
      else early.push([message.event, message.payload ?? null]);
      return;
    }
    const call = typeof message.id === 'number' ? pending.get(message.id) : undefined;
    if (!call) return;
    pending.delete(message.id!);
    if (message.ok) call.resolve(message.value ?? null);
    else call.reject(typeof message.error === 'string' ? message.error : String(message.error));
  });
  return {
    kind: 'webview2',
    call(cmd, args) {
      const id = ++nextId;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        channel.postMessage(JSON.stringify({ id, cmd, args }));
      });
    },
    connect(h) {
      deliver = h;
      for (const [name, payload] of early.splice(0)) h(name, payload);
    },
    assetUrl(path) {
      return `${ASSET_ORIGIN}/${encodeURIComponent(path)}`;
    },
  };
}
