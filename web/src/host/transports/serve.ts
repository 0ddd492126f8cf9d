// The loopback host: calls are POST /ipc with the run's token in X-Orvik-Token, events come
// over server-sent events from /events. The token is the page URL's "token" query value.
import type { EventHandler, Transport } from '../transport';

export interface ServeOptions {
  location: { origin: string; search: string };
  fetch: typeof fetch;
  EventSource?: new (url: string) => { onmessage: ((e: { data: string }) => void) | null };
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
        body: JSON.stringify({ cmd, args }),
      });
      const text = await res.text();
      // 200 carries the reply value as JSON; any other status the rejection's text.
      if (!res.ok) throw text || `${res.status} ${res.statusText}`;
      return text === '' ? null : JSON.parse(text);
    },
    connect(handler: EventHandler) {
      if (!opts.EventSource) return;
      const source = new opts.EventSource(`${origin}/events?token=${encodeURIComponent(token)}`);
      source.onmessage = (e) => {
        try {
          const { event, payload } = JSON.parse(e.data) as { event: string; payload: unknown };
          handler(event, payload ?? null);
        } catch {
          // A message that is not an event record is not ours.
        }
      };
    },
    assetUrl(path) {
      return `${origin}/asset?token=${encodeURIComponent(token)}&path=${encodeURIComponent(path)}`;
    },
  };
}
