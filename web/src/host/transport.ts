// What the client needs of a host: one call channel, one event stream, and the URL form of a
// local file. Each host (the gtk window, the Windows web view, the loopback server) supplies its own.

export type EventHandler = (event: string, payload: unknown) => void;

export interface Transport {
  readonly kind: 'gtk' | 'webview2' | 'serve';
  // Sends one call; resolves with the reply value, rejects with the error text.
  call(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  // Starts delivering every event the host broadcasts (or sends to this window).
  connect(handler: EventHandler): void;
  // The URL under which the page may show a local file (the asset protocol).
  assetUrl(path: string): string;
}

// A rejection always carries text: the host's error string, or the thrown value as text.
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}
