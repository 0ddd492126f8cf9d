import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, fireEvent, render } from '@testing-library/preact';
import { unmountAll } from './unmount';
import { LanguageProvider } from '../../src/i18n/context';
import { SpeedTestDialog } from '../../src/pages/toolbox/SpeedTestDialog';
import { ToolboxPopover } from '../../src/pages/toolbox/ToolboxPopover';
import type { Settings } from '../../src/lib/types';
import { flush, installFakeHost, type FakeHost } from './fakeHost';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.auto.set('speed_cancel', null);
});
afterEach(unmountAll);

function open(onClose = () => {}, language: 'en' | 'ar' | 'ug' | 'tr' = 'en') {
  return render(
    <LanguageProvider language={language}>
      <SpeedTestDialog onClose={onClose} />
    </LanguageProvider>,
  );
}

describe('SpeedTestDialog', () => {
  it('a stopped run cannot end or fill the run started after it', async () => {
    const view = open();
    await act(async () => {
      fireEvent.click(view.getByTestId('speed-start'));
      await flush();
    });
    await act(async () => {
      host.emit('speed-progress', { percent: 0.4, phase: 'up', value: 5_000_000 });
      await flush();
    });
    expect(view.getByTestId('speed-phase').textContent).toBe('Testing upload…');
    await act(async () => {
      fireEvent.click(view.getByTestId('speed-stop'));
      await flush();
    });
    await act(async () => {
      fireEvent.click(view.getByTestId('speed-start'));
      await flush();
    });
    const [first, second] = host.named('speed_test');
    await act(async () => {
      first.reject('cancelled');
      await flush();
    });
    // The new run goes on: no error, still running.
    expect(view.queryByTestId('speed-error')).toBeNull();
    expect(view.getByTestId('speed-stop')).toBeTruthy();
    await act(async () => {
      host.emit('speed-progress', { percent: 0.5, phase: 'down', value: 12_500_000 });
      await flush();
    });
    expect(view.getByTestId('speed-gauge').textContent).toBe('100');
    await act(async () => {
      second.resolve({ pingMs: 23.44, jitterMs: 1.6, down: 12_500_000, up: 1_250_000, server: 'AMS' });
      await flush();
    });
    expect(view.getByTestId('speed-ping').textContent).toBe('23');
    // The result keeps the unit the running test showed.
    expect(view.getByTestId('speed-ping-unit').textContent).toBe('ms');
    expect(view.getByTestId('speed-jitter').textContent).toBe('Jitter 2\u00a0ms');
    expect(view.getByTestId('speed-up').textContent).toBe('10.0');
    expect(view.getByTestId('speed-phase').textContent).toBe('Server: Cloudflare AMS');
    expect(view.getByTestId('speed-start').textContent).toBe('Test again');
  });

  // Arabic and Uyghur units in their own script, Turkish as Turkish programs write them; a
  // figure never parts from its unit.
  it.each([
    ['ar', /^[\u0600-\u06ff\u00a0/]+$/],
    ['ug', /^[\u0600-\u06ff\u00a0/]+$/],
    ['tr', /^(ms|Mbps)$/],
  ] as const)('%s: the gauge and the cells show the units in the language', async (language, unit) => {
    const view = open(() => {}, language);
    await act(async () => {
      fireEvent.click(view.getByTestId('speed-start'));
      await flush();
    });
    await act(async () => {
      host.emit('speed-progress', { percent: 0.2, phase: 'ping', value: 23 });
      await flush();
    });
    const units = () => Array.from(view.baseElement.querySelectorAll('.speed-unit, .speed-cell .u'), (e) => e.textContent ?? '');
    expect(units()).toHaveLength(4);
    for (const text of units()) expect(text).toMatch(unit);
    await act(async () => {
      host.last('speed_test').resolve({ pingMs: 23.44, jitterMs: 1.6, down: 12_500_000, up: 1_250_000, server: 'AMS' });
      await flush();
    });
    for (const text of units()) expect(text).toMatch(unit);
    expect(view.getByTestId('speed-jitter').textContent).toMatch(/2\u00a0[^ ]+$/);
  });

  it('maps busy and other failures to their texts, and closing a running test cancels it', async () => {
    const view = open();
    for (const [reply, text] of [
      ['busy', 'The speed server is busy after many tests in a row. Try again in a few minutes.'],
      ['something else', 'Could not reach the speed server. Check your internet connection.'],
    ]) {
      await act(async () => {
        fireEvent.click(view.getByTestId('speed-start'));
        await flush();
      });
      await act(async () => {
        host.last('speed_test').reject(reply);
        await flush();
      });
      expect(view.getByTestId('speed-error').textContent).toBe(text);
    }
    await act(async () => {
      fireEvent.click(view.getByTestId('speed-start'));
      await flush();
    });
    const cancels = host.named('speed_cancel').length;
    await act(async () => {
      view.unmount();
      await flush();
    });
    expect(host.named('speed_cancel').length).toBe(cancels + 1);
  });
});

describe('ToolboxPopover', () => {
  const SETTINGS = { language: 'en', closeAction: 'tray', networkWidget: false } as Settings;
  function popover(updates: Array<Partial<Settings>> = []) {
    host.auto.set('recycle_info', [0, 0]);
    return render(
      <LanguageProvider language="en">
        <ToolboxPopover settings={SETTINGS} update={(p) => updates.push(p)} onClose={() => {}} />
      </LanguageProvider>,
    );
  }

  it('reports what Memory Boost released, and nothing as nothing', async () => {
    host.auto.set('power_state', { at: 0, action: '' });
    const view = popover();
    // Nothing released is no success: it is shown in the plain text colour.
    for (const [released, text, tone] of [
      [0, 'No memory was released: the running programs hold none they can give back now.', 'none'],
      [5 * 1024 * 1024, '5.0 MB of memory released', 'ok'],
    ] as const) {
      await act(async () => {
        fireEvent.click(view.container.querySelector('.tool-row[data-row=memory] .btn')!);
        await flush();
      });
      await act(async () => {
        host.last('memory_boost').resolve(released);
        await flush();
      });
      expect(view.getByTestId('msg-memory').textContent?.replace(/[\u2066-\u2069]/g, '')).toBe(text);
      expect(view.getByTestId('msg-memory').className).toBe(`msg ${tone}`);
    }
  });

  it('shows one line for each reason Recycle Bin items stayed for', async () => {
    host.auto.set('power_state', { at: 0, action: '' });
    const view = popover();
    host.auto.set('recycle_info', [3072, 2]);
    host.auto.set('empty_recycle', {
      removedBytes: 0, removedItems: 0, leftBytes: 3072, leftItems: 2, reason: 'inUse',
      reasons: [{ reason: 'inUse', items: 1, bytes: 1024 }, { reason: 'denied', items: 1, bytes: 2048 }],
    });
    await act(async () => {
      await flush();
    });
    await act(async () => {
      fireEvent.click(view.container.querySelector('.btn[data-tool=recycle]')!);
      await flush();
    });
    await act(async () => {
      fireEvent.click(document.querySelector('.modal-foot .btn.danger')!);
      await flush();
    });
    const lines = [...view.getByTestId('msg-recycle').children].map((line) => line.textContent?.replace(/[\u2066-\u2069]/g, ''));
    expect(lines).toEqual([
      '1 item (1.0 KB) stayed in the Recycle Bin: it is in use by another program.',
      '1 item (2.0 KB) stayed in the Recycle Bin: access was denied (a protected item).',
    ]);
    expect(view.getByTestId('msg-recycle').className).toBe('msg warn');
  });

  it('keeps a scheduled restart in sight after its dialog closes', async () => {
    const at = Date.now() + 15 * 60_000;
    host.auto.set('power_state', { at: 0, action: '' });
    const view = popover();
    await act(async () => {
      await flush();
    });
    expect(view.queryByTestId('power-pending-row')).toBeNull();
    await act(async () => {
      fireEvent.click(view.container.querySelector('.tool-row[data-row=shutdown] .btn')!);
      await flush();
    });
    host.auto.set('power_state', { at, action: 'restart' });
    await act(async () => {
      fireEvent.click(view.getByTestId('power-schedule'));
      await flush();
    });
    await act(async () => {
      host.last('power_schedule').resolve({ at, action: 'restart' });
      await flush();
    });
    // The dialog closes (its X); the row still says what will happen and when.
    await act(async () => {
      fireEvent.click(view.baseElement.querySelector('.modal-x')!);
      await flush();
    });
    expect(view.baseElement.querySelector('.modal')).toBeNull();
    expect(view.getByTestId('power-pending-row').textContent).toMatch(/^Restart in 1[45]:\d\d$/);
  });

  it('says a browser cannot show the widget instead of a switch that does nothing', async () => {
    host.auto.set('power_state', { at: 0, action: '' });
    const updates: Array<Partial<Settings>> = [];
    const view = popover(updates);
    await act(async () => {
      fireEvent.click(view.container.querySelector('.tool-row[data-row=net] [role=switch]')!);
      await flush();
    });
    expect(updates).toEqual([]);
    expect(view.getByTestId('msg-net').textContent).toBe('The desktop widget needs the Orvik Cleaner window: a browser cannot show it.');
    host.kind = 'gtk';
    await act(async () => {
      fireEvent.click(view.container.querySelector('.tool-row[data-row=net] [role=switch]')!);
      await flush();
    });
    expect(updates).toEqual([{ networkWidget: true }]);
  });

  it('draws each of its dialogs over the whole window, outside the popover, and stays open under them', async () => {
    host.auto.set('recycle_info', [2048, 3]);
    host.auto.set('power_state', { action: '', at: 0 });
    let closed = 0;
    const view = render(
      <LanguageProvider language="en">
        <ToolboxPopover settings={{ networkWidget: false } as Settings} update={() => {}} onClose={() => closed++} />
      </LanguageProvider>,
    );
    await act(async () => {
      await flush();
    });
    const popover = view.getByTestId('toolbox');
    for (const tool of ['shutdown', 'speed', 'recycle']) {
      await act(async () => {
        fireEvent.click(popover.querySelector(`.btn[data-tool=${tool}]`)!);
        await flush();
      });
      const overlay = document.querySelector('.overlay')!;
      expect(overlay.parentElement, tool).toBe(document.body);
      // The bin's danger button names its action, as the other confirmations do.
      if (tool === 'recycle') expect(overlay.querySelector('.modal-foot .btn.danger')?.textContent).toBe('Empty Recycle Bin');
      expect(popover.contains(overlay), tool).toBe(false);
      // Pressing beside the dialog closes the dialog only.
      await act(async () => {
        fireEvent.mouseDown(overlay);
        await flush();
      });
      expect(document.querySelector('.overlay'), tool).toBeNull();
    }
    expect(closed).toBe(0);
    view.unmount();
    await act(async () => {
      await flush();
    });
  });
});
