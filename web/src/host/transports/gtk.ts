// The gtk host: calls go through the web view's script message handler "orvik", whose reply
// is the JSON text of the value; events arrive as script the host evaluates in every page.
import type { EventHandler, Transport } from '../transport';

interface ReplyingHandler {
  postMessage(message: string): Promise<unknown>;
}

interface GtkWindow {
  webkit?: { messageHandlers?: Record<string, ReplyingHandler | undefined> };
  __ORVIK__?: { event: (name: string, payload: unknown) => void };
}

export const ASSET_SCHEME = 'asset';

export function gtkHandler(w: unknown = globalThis): ReplyingHandler | undefined {
  return (w as GtkWindow).webkit?.messageHandlers?.orvik;
}

export function gtkTransport(w: unknown = globalThis): Transport {
  const win = w as GtkWindow;
  const handler = gtkHandler(win);
  if (!handler) throw new Error('not running in the gtk host');
  const pending: Array<[string, unknown]> = [];
  let deliver: EventHandler | null = null;
  // Installed at once so that events evaluated before connect() are not lost.
  win.__ORVIK__ = {
    event(name, payload) {
      if (deliver) deliver(name, payload);
      else pending.push([name, payload]);
    },
  };
  return {
    kind: 'gtk',
    async call(cmd, args) {
      const reply = await handler.postMessage(JSON.stringify({ cmd, args }));
      return typeof reply === 'string' && reply !== '' ? JSON.parse(reply) : null;
    },
    connect(h) {
      deliver = h;
      for (const [name, payload] of pending.splice(0)) h(name, payload);
    },
    assetUrl(path) {
      return `${ASSET_SCHEME}://localhost/${encodeURIComponent(path)}`;
    },
  };
}
