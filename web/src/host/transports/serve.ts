// The loopback host: calls are POST /ipc with the run's token in X-Orvik-Token and answer
// {"ok":true,"value":...} or {"ok":false,"error":"..."}; events are server-sent events from
// /events, each named by its event. The token is the page URL's "token" query value.
import type { EventHandler, Transport } from '../transport';

// Every event the back end broadcasts; a server-sent event is only delivered to the
// listener of its name.
export const EVENT_NAMES = [
  'scan-progress',
  'clean-progress',
  'dup-progress',
  'mig-progress',
  'speed-progress',
  'settings-changed',
  'tray-smart-scan',
  'updater-progress',
] as const;

interface NamedEventSource {
  addEventListener(name: string, listener: (e: { data: string }) => void): void;
}

export interface ServeOptions {
  location: { origin: string; search: string };
  fetch: typeof fetch;
  EventSource?: new (url: string) => NamedEventSource;
}

interface Reply {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

export function serveTransport(opts: ServeOptions): Transport {
  const query = new URLSearchParams(opts.location.search);
  const token = query.get('token') ?? '';
  const label = query.get('view') === 'widget' ? 'widget' : 'main';
  const origin = opts.location.origin;
  return {
    kind: 'serve',
    async call(cmd, args) {
      const res = await opts.fetch(`${origin}/ipc`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Orvik-Token': token, 'X-Orvik-Window': label },
        body: JSON.stringify({ label, cmd, args }),
      });
      const text = await res.text();
      let reply: Reply;
      try {
        reply = JSON.parse(text) as Reply;
      } catch {
        throw text || `${res.status} ${res.statusText}`;
      }
      if (!reply || typeof reply !== 'object') throw `${res.status} ${res.statusText}`;
      if (!reply.ok) throw typeof reply.error === 'string' ? reply.error : JSON.stringify(reply.error ?? null);
      return reply.value ?? null;
    },
    connect(handler: EventHandler) {
      if (!opts.EventSource) return;
      const source = new opts.EventSource(`${origin}/events?token=${encodeURIComponent(token)}`);
      for (const name of EVENT_NAMES) {
        source.addEventListener(name, (e) => {
          let payload: unknown = null;
          try {
            payload = e.data === '' ? null : JSON.parse(e.data);
          } catch {
            return;  // not JSON: not one of ours
          }
          handler(name, payload ?? null);
        });
      }
    },
    assetUrl(path) {
      return `${origin}/asset?token=${encodeURIComponent(token)}&path=${encodeURIComponent(path)}`;
    },
  };
}
