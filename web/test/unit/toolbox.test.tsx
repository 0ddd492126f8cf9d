import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/preact';
import { LanguageProvider } from '../../src/i18n/context';
import { SpeedTestDialog } from '../../src/pages/toolbox/SpeedTestDialog';
import { flush, installFakeHost, type FakeHost } from './fakeHost';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.auto.set('speed_cancel', null);
});
afterEach(cleanup);

function open(onClose = () => {}) {
  return render(
    <LanguageProvider language="en">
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
    expect(view.getByTestId('speed-up').textContent).toBe('10.0');
    expect(view.getByTestId('speed-phase').textContent).toBe('Server: Cloudflare AMS');
    expect(view.getByTestId('speed-start').textContent).toBe('Test again');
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
