import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  convertFileSrc,
  currentWindow,
  invoke,
  listen,
  openDialog,
  opener,
  paths,
  popupMenu,
  setTransport,
  updater,
} from './index';
import type { EventHandler, Transport } from './transport';
import { gtkTransport } from './transports/gtk';
import { serveTransport } from './transports/serve';
import { webview2Transport } from './transports/webview2';

class FakeTransport implements Transport {
  readonly kind = 'gtk' as const;
  calls: Array<[string, Record<string, unknown>]> = [];
  replies = new Map<string, (args: Record<string, unknown>) => unknown>();
  emit: EventHandler = () => {};
  async call(cmd: string, args: Record<string, unknown>) {
    this.calls.push([cmd, args]);
    const reply = this.replies.get(cmd);
    if (!reply) throw `Command ${cmd} not found`;
    return reply(args);
  }
  connect(handler: EventHandler) {
    this.emit = handler;
  }
  assetUrl(path: string) {
    return `fake://${path}`;
  }
}

function fake() {
  const t = new FakeTransport();
  setTransport(t);
  return t;
}

afterEach(() => setTransport(null));

describe('invoke', () => {
  it('passes the name and arguments and resolves with the reply', async () => {
    const t = fake();
    t.replies.set('save_widget_pos', () => null);
    await expect(invoke('save_widget_pos', { x: -1700, y: 20 })).resolves.toBeNull();
    expect(t.calls).toEqual([['save_widget_pos', { x: -1700, y: 20 }]]);
  });

  it('rejects with the error text, also when the transport throws an Error', async () => {
    const t = fake();
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
    t.replies.set('boom', () => {
      throw new Error('broken pipe');
    });
    await expect(invoke('boom')).rejects.toBe('broken pipe');
  });
});

describe('listen', () => {
  it('delivers only its event and stops after unlisten', async () => {
    const t = fake();
    const got: unknown[] = [];
    const stop = await listen<{ percent: number }>('scan-progress', (p) => got.push(p));
    t.emit('scan-progress', { percent: 0.5 });
    t.emit('clean-progress', { percent: 1 });
    stop();
    t.emit('scan-progress', { percent: 1 });
    expect(got).toEqual([{ percent: 0.5 }]);
  });

  it('keeps other listeners going when one throws or unlistens during delivery', async () => {
    const t = fake();
    const got: string[] = [];
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    let stopFirst: () => void = () => {};
    stopFirst = await listen('settings-changed', () => {
      stopFirst();
      throw new Error('bad handler');
    });
    await listen('settings-changed', () => got.push('second'));
    t.emit('settings-changed', null);
    t.emit('settings-changed', null);
    expect(got).toEqual(['second', 'second']);
    spy.mockRestore();
  });
});

describe('framework calls', () => {
  it('use the names of the allow-list', async () => {
    const t = fake();
    for (const name of [
      'plugin:window|minimize',
      'plugin:window|close',
      'plugin:window|start_dragging',
      'plugin:window|scale_factor',
      'plugin:dialog|open',
      'plugin:opener|open_url',
      'plugin:opener|reveal_item_in_dir',
      'plugin:path|resolve_directory',
    ])
      t.replies.set(name, () => (name.endsWith('scale_factor') ? 1.5 : null));
    await currentWindow.minimize();
    await currentWindow.close();
    await currentWindow.startDragging();
    expect(await currentWindow.scaleFactor()).toBe(1.5);
    await openDialog({ directory: true, multiple: true });
    await opener.openUrl('https://example.org');
    await opener.revealItemInDir('C:\\Users\\me\\a.txt');
    await paths.homeDir();
    expect(t.calls.map(([c]) => c)).toEqual([
      'plugin:window|minimize',
      'plugin:window|close',
      'plugin:window|start_dragging',
      'plugin:window|scale_factor',
      'plugin:dialog|open',
      'plugin:opener|open_url',
      'plugin:opener|reveal_item_in_dir',
      'plugin:path|resolve_directory',
    ]);
    expect(t.calls[4][1]).toEqual({ options: { directory: true, multiple: true } });
    expect(t.calls[7][1]).toEqual({ directory: 'home' });
  });

  it('runs the action of the chosen menu item only', async () => {
    const t = fake();
    t.replies.set('plugin:menu|popup', () => 'hide');
    const done: string[] = [];
    const chosen = await popupMenu([
      { id: 'open', text: 'Open Orvik Cleaner', action: () => done.push('open') },
      { id: 'hide', text: 'Hide widget', action: () => done.push('hide') },
    ]);
    expect(chosen).toBe('hide');
    expect(done).toEqual(['hide']);
    expect(t.calls[0][1]).toEqual({
      items: [
        { id: 'open', text: 'Open Orvik Cleaner' },
        { id: 'hide', text: 'Hide widget' },
      ],
    });
    t.replies.set('plugin:menu|popup', () => null);
    expect(await popupMenu([{ id: 'open', text: 'x', action: () => done.push('open') }])).toBeNull();
    expect(done).toEqual(['hide']);
  });

  it('moved events reach onMoved', async () => {
    const t = fake();
    const got: unknown[] = [];
    await currentWindow.onMoved((p) => got.push(p));
    t.emit('window-moved', { x: 1500, y: 900 });
    expect(got).toEqual([{ x: 1500, y: 900 }]);
  });

  it('the asset URL comes from the transport', () => {
    fake();
    expect(convertFileSrc('C:\\a b.png')).toBe('fake://C:\\a b.png');
  });
});

describe('updater', () => {
  it('reports the progress of its own download only and stops listening after', async () => {
    const t = fake();
    const events: unknown[] = [];
    t.replies.set('plugin:updater|download_and_install', (args) => {
      const channel = args.channel as string;
      t.emit('updater-progress', { channel, event: 'Started', data: { contentLength: 10 } });
      t.emit('updater-progress', { channel: 'updater-download-999', event: 'Progress', data: { chunkLength: 7 } });
      t.emit('updater-progress', { channel, event: 'Progress', data: { chunkLength: 4 } });
      t.emit('updater-progress', { channel, event: 'Finished' });
      setTimeout(() => t.emit('updater-progress', { channel, event: 'Progress', data: { chunkLength: 99 } }));
      return null;
    });
    const update = { currentVersion: '1.1.1', version: '1.2.0', date: null, body: null };
    await updater.downloadAndInstall(update, (e) => events.push(e));
    await new Promise((r) => setTimeout(r, 5));
    expect(events).toHaveLength(3);
    expect(t.calls[0][1]).toMatchObject({ version: '1.2.0' });
  });

  it('a failed download rejects with its text', async () => {
    const t = fake();
    t.replies.set('plugin:updater|download_and_install', () => {
      throw 'signature mismatch';
    });
    const update = { currentVersion: '1.1.1', version: '1.2.0', date: null, body: null };
    await expect(updater.downloadAndInstall(update, () => {})).rejects.toBe('signature mismatch');
  });
});

describe('gtk transport', () => {
  it('posts JSON to the message handler, parses the reply and queues early events', async () => {
    const posted: string[] = [];
    const w: Record<string, unknown> = {
      webkit: {
        messageHandlers: {
          orvik: {
            postMessage: async (m: string) => {
              posted.push(m);
              return JSON.stringify({ version: '1.1.1' });
            },
          },
        },
      },
    };
    const t = gtkTransport(w);
    (w.__ORVIK__ as { event: EventHandler }).event('tray-smart-scan', null);
    const got: unknown[] = [];
    t.connect((e, p) => got.push([e, p]));
    expect(got).toEqual([['tray-smart-scan', null]]);
    expect(await t.call('app_info', {})).toEqual({ version: '1.1.1' });
    expect(JSON.parse(posted[0])).toEqual({ cmd: 'app_info', args: {} });
    expect(t.assetUrl('C:\\x y.png')).toBe('asset://localhost/C%3A%5Cx%20y.png');
  });

  it('a rejected message rejects the call with its text', async () => {
    const w = {
      webkit: {
        messageHandlers: { orvik: { postMessage: () => Promise.reject(new Error('bad id')) } },
      },
    };
    setTransport(gtkTransport(w));
    await expect(invoke('mig_restore', { path: 'x' })).rejects.toBe('bad id');
  });
});

describe('webview2 transport', () => {
  function channel() {
    const posted: string[] = [];
    let listener: (e: { data: unknown }) => void = () => {};
    const w = {
      chrome: {
        webview: {
          postMessage: (m: string) => posted.push(m),
          addEventListener: (_type: string, l: (e: { data: unknown }) => void) => {
            listener = l;
          },
        },
      },
    };
    return { w, posted, send: (data: unknown) => listener({ data }) };
  }

  it('matches answers to calls by id, whatever their order', async () => {
    const c = channel();
    const t = webview2Transport(c.w);
    const first = t.call('app_info', {});
    const second = t.call('mig_restore', { path: 'x' });
    const [a, b] = c.posted.map((m) => JSON.parse(m));
    expect(a).toEqual({ id: 1, cmd: 'app_info', args: {} });
    expect(b).toEqual({ id: 2, cmd: 'mig_restore', args: { path: 'x' } });
    c.send({ id: 2, ok: false, error: 'bad id' });
    c.send({ id: 99, ok: true, value: 'stray' });
    c.send({ id: 1, ok: true, value: { version: '1.1.1' } });
    await expect(second).rejects.toBe('bad id');
    await expect(first).resolves.toEqual({ version: '1.1.1' });
  });

  it('delivers events, also those before connect, and maps local files to the asset origin', () => {
    const c = channel();
    const t = webview2Transport(c.w);
    c.send({ event: 'tray-smart-scan', payload: null });
    const got: unknown[] = [];
    t.connect((e, p) => got.push([e, p]));
    c.send(JSON.stringify({ event: 'scan-progress', payload: { percent: 0.5 } }));
    expect(got).toEqual([
      ['tray-smart-scan', null],
      ['scan-progress', { percent: 0.5 }],
    ]);
    expect(t.kind).toBe('webview2');
    expect(t.assetUrl('C:\\x y.png')).toBe('http://asset.localhost/C%3A%5Cx%20y.png');
  });
});

describe('serve transport', () => {
  function serve(status: number, body: string) {
    const requests: Array<{ url: string; init: RequestInit }> = [];
    const fetchFn = (async (url: string, init: RequestInit) => {
      requests.push({ url, init });
      return new Response(body, { status });
    }) as unknown as typeof fetch;
    let source: { url: string; listeners: Map<string, (e: { data: string }) => void> } | null = null;
    class Source {
      listeners = new Map<string, (e: { data: string }) => void>();
      constructor(public url: string) {
        source = this;
      }
      addEventListener(name: string, listener: (e: { data: string }) => void) {
        this.listeners.set(name, listener);
      }
    }
    const t = serveTransport({
      location: { origin: 'http://127.0.0.1:4321', search: '?view=widget&token=s3cr%2Ft' },
      fetch: fetchFn,
      EventSource: Source,
    });
    return { t, requests, source: () => source! };
  }

  it('posts to /ipc with the token and window, and takes the value of an ok reply', async () => {
    const { t, requests } = serve(200, '{"ok":true,"value":{"down":1,"up":2}}');
    expect(await t.call('live_stats', {})).toEqual({ down: 1, up: 2 });
    expect(requests[0].url).toBe('http://127.0.0.1:4321/ipc');
    const headers = requests[0].init.headers as Record<string, string>;
    expect(headers['X-Orvik-Token']).toBe('s3cr/t');
    expect(headers['X-Orvik-Window']).toBe('widget');
    expect(JSON.parse(requests[0].init.body as string)).toEqual({ label: 'widget', cmd: 'live_stats', args: {} });
  });

  it('a rejection carries the error text; a reply that is no JSON rejects with its body', async () => {
    await expect(serve(200, '{"ok":false,"error":"bad action"}').t.call('power_schedule', {})).rejects.toBe('bad action');
    await expect(serve(403, '').t.call('get_settings', {})).rejects.toBe('403 ');
    await expect(serve(200, '{"ok":true,"value":null}').t.call('quit_app', {})).resolves.toBeNull();
  });

  it('events come from /events with the token, by name; foreign data is dropped', () => {
    const { t, source } = serve(200, 'null');
    const got: unknown[] = [];
    t.connect((e, p) => got.push([e, p]));
    expect(source().url).toBe('http://127.0.0.1:4321/events?token=s3cr%2Ft');
    source().listeners.get('dup-progress')!({ data: '{"percent":0.25}' });
    source().listeners.get('settings-changed')!({ data: 'null' });
    source().listeners.get('scan-progress')!({ data: 'keep-alive' });
    expect(got).toEqual([['dup-progress', { percent: 0.25 }], ['settings-changed', null]]);
    expect(t.assetUrl('D:\\p.jpg')).toBe(
      'http://127.0.0.1:4321/asset?token=s3cr%2Ft&path=D%3A%5Cp.jpg',
    );
  });
});
