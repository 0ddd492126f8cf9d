// A host whose replies the test controls: each call waits until the test resolves or rejects it.
import { setTransport, type Transport } from '../../src/host';
import type { EventHandler } from '../../src/host/transport';

export interface PendingCall {
  cmd: string;
  args: Record<string, unknown>;
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

export class FakeHost implements Transport {
  /** The serve host unless a test plays a desktop host. */
  kind: Transport['kind'] = 'serve';
  calls: PendingCall[] = [];
  /** Commands answered at once with a fixed value. */
  auto = new Map<string, unknown>();
  private handler: EventHandler = () => {};

  call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    if (this.auto.has(cmd)) {
      this.calls.push({ cmd, args, resolve() {}, reject() {} });
      return Promise.resolve(this.auto.get(cmd));
    }
    return new Promise((resolve, reject) => this.calls.push({ cmd, args, resolve, reject }));
  }
  connect(handler: EventHandler) {
    this.handler = handler;
  }
  assetUrl(path: string) {
    return `fake://${path}`;
  }
  emit(event: string, payload: unknown) {
    this.handler(event, payload);
  }
  named(cmd: string): PendingCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }
  last(cmd: string): PendingCall {
    const list = this.named(cmd);
    if (!list.length) throw new Error(`no call of ${cmd}`);
    return list[list.length - 1];
  }
}

export function installFakeHost(): FakeHost {
  const host = new FakeHost();
  setTransport(host);
  return host;
}

/** Lets pending promise callbacks run. */
export const flush = () => new Promise((r) => setTimeout(r, 0));
