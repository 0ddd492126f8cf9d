import { describe, expect, it } from 'vitest';
import { flush, installFakeHost } from './fakeHost';
import { api, subscribe } from '../../src/lib/api';

describe('api', () => {
  it('sends each command with its exact argument keys and defaults', async () => {
    const host = installFakeHost();
    for (const cmd of ['clean_details', 'dup_delete', 'power_schedule', 'save_widget_pos', 'get_settings']) host.auto.set(cmd, null);
    await api.details('junk', 'sys_temp_user');
    await api.details('privacy', 'win_clipboard', 300);
    await api.dupDelete(['C:\\a']);
    await api.powerSchedule('restart', 30);
    await api.saveWidgetPos(-5, 7);
    await api.getSettings();
    expect(host.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['clean_details', { module: 'junk', id: 'sys_temp_user', limit: 200 }],
      ['clean_details', { module: 'privacy', id: 'win_clipboard', limit: 300 }],
      ['dup_delete', { paths: ['C:\\a'], permanent: false }],
      ['power_schedule', { action: 'restart', minutes: 30 }],
      ['save_widget_pos', { x: -5, y: 7 }],
      ['get_settings', {}],
    ]);
  });

  it('wraps all 43 commands', () => {
    expect(Object.keys(api)).toHaveLength(43);
  });

  it('rejects with the back end error text', async () => {
    const host = installFakeHost();
    const p = api.migMove('C:\\Users\\me\\Videos', 'D:');
    host.last('mig_move').reject('in_use: C:\\Users\\me\\Videos');
    await expect(p).rejects.toBe('in_use: C:\\Users\\me\\Videos');
  });
});

describe('subscribe', () => {
  it('delivers payloads until stopped, also when stopped at once', async () => {
    const host = installFakeHost();
    const got: unknown[] = [];
    const stop = subscribe('dup-progress', (p) => got.push(p));
    const never: unknown[] = [];
    subscribe('dup-progress', (p) => never.push(p))();
    await flush();
    host.emit('dup-progress', { phase: 'hash' });
    stop();
    host.emit('dup-progress', { phase: 'done' });
    expect(got).toEqual([{ phase: 'hash' }]);
    expect(never).toEqual([]);
  });
});
