import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render } from '@testing-library/preact';
import { unmountAll } from './unmount';
import { setTransport } from '../../src/host';
import { LanguageProvider } from '../../src/i18n/context';
import { en } from '../../src/i18n/en';
import { ar } from '../../src/i18n/ar';
import type { Settings } from '../../src/lib/types';
import { SettingsPage } from '../../src/pages/settings/SettingsPage';
import { AboutModal } from '../../src/pages/settings/AboutModal';
import {
  aboutAddresses, displayAddress, foundStatus, installFailedStatus, thresholdOptions, DUP_MIN_SIZES, MIGRATE_MIN_SIZES,
} from '../../src/pages/settings/logic';
import { flush, installFakeHost, type FakeHost } from './fakeHost';

const SETTINGS: Settings = {
  language: 'en', closeAction: 'tray', launchStartup: false, autoUpdate: true,
  dupMinSize: 1048576, networkWidget: false, widgetPos: null, migrateMinSize: 209715200,
};
const INFO = { version: '1.1.1', rulesVersion: '260730', rulesCount: 2590, dataDir: 'C:\\x' };
const UPDATE = { currentVersion: '1.1.1', version: '1.2.0', date: null, body: '{"en":"Faster","tr":"Hızlı"}' };

afterEach(() => {
  unmountAll();
  setTransport(null);
});

function page(settings: Partial<Settings> = {}, updates: Array<Partial<Settings>> = []) {
  const host = installFakeHost();
  host.auto.set('app_info', INFO);
  const view = render(
    <LanguageProvider language="en">
      <SettingsPage settings={{ ...SETTINGS, ...settings }} update={(p) => updates.push(p)} go={() => {}} />
    </LanguageProvider>,
  );
  return { host, ...view };
}

const status = (c: Element) => c.querySelector('[data-testid="update-status"]')?.textContent ?? null;
const button = (c: Element, text: string) =>
  [...c.querySelectorAll('button')].find((b) => b.textContent?.includes(text)) as HTMLButtonElement;

async function checkFinds(host: FakeHost, container: Element) {
  fireEvent.click(button(container, 'Check Now'));
  await act(async () => {
    host.last('plugin:updater|check').resolve(UPDATE);
    await flush();
  });
}

describe('Settings page', () => {
  it('labels the thresholds with isolated sizes and shows none for an unknown value', () => {
    expect(thresholdOptions(DUP_MIN_SIZES).map((o) => o.label)).toEqual(
      ['0 B', '100 KB', '1 MB', '10 MB', '100 MB'].map((s) => `\u2066> \u2066${s}\u2069\u2069`),
    );
    const { container } = page({ dupMinSize: 12345 });
    const dup = container.querySelector('[data-testid="settings-dup-min"] .select-label');
    expect(dup?.textContent).toBe('');
    const widths = ['language', 'close', 'dup-min', 'migrate-min'].map(
      (row) => (container.querySelector(`[data-testid="settings-${row}"] .select`) as HTMLElement).style.width,
    );
    expect(widths).toEqual(['270px', '330px', '210px', '210px']);
  });

  it('check, notes in the language, install with progress and a known size', async () => {
    const { host, container } = page();
    await act(async () => {
      await flush();
    });
    await checkFinds(host, container);
    expect(status(container)).toBe('Version 1.2.0 is available. Faster');
    fireEvent.click(button(container, 'Install update'));
    await act(async () => {
      await flush();
    });
    const install = host.last('plugin:updater|download_and_install');
    const channel = install.args.channel as string;
    await act(async () => host.emit('updater-progress', { channel, event: 'Started', data: { contentLength: 200 } }));
    expect(status(container)).toBe('Downloading and verifying the update… 0%');
    await act(async () => host.emit('updater-progress', { channel, event: 'Progress', data: { chunkLength: 50 } }));
    expect(status(container)).toBe('Downloading and verifying the update… 25%');
    await act(async () => host.emit('updater-progress', { channel, event: 'Finished' }));
    expect(status(container)).toBe('Downloading and verifying the update… 100%');
    expect(button(container, 'Install update').disabled).toBe(true);
  });

  it('without a size the status stays at 0 % until the end; a failure returns to Check Now', async () => {
    const { host, container } = page();
    await act(async () => {
      await flush();
    });
    await checkFinds(host, container);
    fireEvent.click(button(container, 'Install update'));
    await act(async () => {
      await flush();
    });
    const install = host.last('plugin:updater|download_and_install');
    const channel = install.args.channel as string;
    await act(async () => {
      host.emit('updater-progress', { channel, event: 'Started', data: { contentLength: null } });
      host.emit('updater-progress', { channel, event: 'Progress', data: { chunkLength: 50 } });
    });
    expect(status(container)).toBe('Downloading and verifying the update… 0%');
    await act(async () => {
      install.reject('the update package was discarded and not run: the package does not match its signature');
      await flush();
    });
    expect(status(container)).toBe(en.settings.installFailed);
    expect(button(container, 'Check Now')).toBeTruthy();
  });

  it('a check that fails says so; no update says which version is current', async () => {
    const { host, container } = page();
    await act(async () => {
      await flush();
    });
    // Why it failed, and what to do: no answer from the server, or an answer of no use.
    for (const [error, text] of [
      [
        'unreachable: the update manifest could not be downloaded: Could not connect to server',
        'Could not check for updates. The update server could not be reached. Check your internet connection and try again.',
      ],
      ['the update manifest could not be downloaded: the server answered 404', 'Could not check for updates. The update server gave no usable answer. Try again later.'],
    ]) {
      fireEvent.click(button(container, 'Check Now'));
      await act(async () => {
        host.last('plugin:updater|check').reject(error);
        await flush();
      });
      expect(status(container)).toBe(text);
    }
    fireEvent.click(button(container, 'Check Now'));
    await act(async () => {
      host.last('plugin:updater|check').resolve(null);
      await flush();
    });
    expect(status(container)).toBe('You are using the latest version (1.1.1).');
  });

  it('a rules update reports the new version and leaves the rules line alone', async () => {
    const { host, container } = page();
    await act(async () => {
      await flush();
    });
    const line = () => container.querySelector('[data-testid="rules-line"]')?.textContent;
    expect(line()).toBe('Winapp2 260730 · 2,590 rules');
    fireEvent.click(button(container, 'Update'));
    await act(async () => {
      host.last('update_rules').resolve('990101');
      await flush();
    });
    expect(container.querySelector('[data-testid="rules-outcome"]')?.textContent).toBe(
      'Rules updated to 990101. They apply after restart.',
    );
    expect(line()).toBe('Winapp2 260730 · 2,590 rules');

    // A failure says what went wrong and what to do, by the kind the back end names.
    for (const [error, text] of [
      ['unreachable: Could not connect to server', 'Could not reach the rules server. Check your internet connection and try again.'],
      ['bad_file: HTTP status 404', 'The rules server did not send a usable rules file. The current rules stay in use; try again later.'],
      [
        'save_failed: Access is denied. (os error 5)',
        'The new rules could not be saved in the program’s data folder. Check free space and permissions, then try again.',
      ],
      ['task 3 panicked with message "x"', 'Operation failed'],
    ]) {
      fireEvent.click(button(container, 'Update'));
      await act(async () => {
        host.last('update_rules').reject(error);
        await flush();
      });
      expect(container.querySelector('[data-testid="rules-outcome"]')?.textContent).toBe(text);
    }
  });

  // A screen reader names each switch and drop-down by its row's title, in the page's language;
  // a closed drop-down adds its value, its open list is the title alone.
  it.each([
    ['en', en],
    ['ar', ar],
  ] as const)('%s: names each switch and drop-down by the title of its row', async (language, texts) => {
    installFakeHost().auto.set('app_info', INFO);
    const view = render(
      <LanguageProvider language={language}>
        <SettingsPage settings={SETTINGS} update={() => {}} go={() => {}} />
      </LanguageProvider>,
    );
    await act(async () => {
      await flush();
    });
    const t = texts.settings;
    const names = [t.startup, `${t.updates} ${t.auto}`, t.netSpeed];
    expect(view.getAllByRole('switch')).toHaveLength(names.length);
    for (const name of names) view.getByRole('switch', { name });

    const size = (sizes: readonly number[], value: number) => thresholdOptions(sizes).find((o) => o.value === value)!.label;
    const dropDowns = [
      [t.language, 'English'],
      [t.closeAction, t.closeTray],
      [t.minSize, size(DUP_MIN_SIZES, SETTINGS.dupMinSize)],
      [t.migrateMin, size(MIGRATE_MIN_SIZES, SETTINGS.migrateMinSize)],
    ];
    expect(view.container.querySelectorAll('.select-btn')).toHaveLength(dropDowns.length);
    for (const [title, value] of dropDowns) {
      const button = view.getByRole('button', { name: `${title} ${value}` });
      fireEvent.click(button);
      expect(view.getByRole('listbox', { name: title })).toBeTruthy();
      fireEvent.click(button);
    }
  });

  it('each control sends its one key', async () => {
    const updates: Array<Partial<Settings>> = [];
    const { container } = page({}, updates);
    await act(async () => {
      await flush();
    });
    const toggles = container.querySelectorAll('.toggle');
    fireEvent.click(toggles[0]);
    fireEvent.click(container.querySelector('[data-testid="settings-close"] .select-btn')!);
    fireEvent.click([...container.querySelectorAll('.select-opt')].find((o) => o.textContent === 'Exit the program')!);
    expect(updates).toEqual([{ launchStartup: true }, { closeAction: 'exit' }]);
  });
});

describe('Settings rules', () => {
  it('notes fall back to English, else nothing; plain notes as they are', () => {
    expect(foundStatus(en, UPDATE, 'tr', '').text).toBe('Version 1.2.0 is available. Hızlı');
    expect(foundStatus(en, UPDATE, 'ar', '').text).toBe('Version 1.2.0 is available. Faster');
    expect(foundStatus(en, { ...UPDATE, body: '{"tr":"x"}' }, 'ar', '').text).toBe('Version 1.2.0 is available.');
    expect(foundStatus(en, { ...UPDATE, body: 'Plain notes' }, 'ar', '').text).toBe('Version 1.2.0 is available. Plain notes');
    expect(foundStatus(en, null, 'en', '').text).toBe('You are using the latest version ().');
  });

  it('an install this system cannot run shows what the host kept', () => {
    expect(installFailedStatus(en, 'unsupported: installing is not available on this system; kept at C:\\u.exe').text).toBe(
      'installing is not available on this system; kept at C:\\u.exe',
    );
    expect(installFailedStatus(en, 'busy').text).toBe(en.settings.installFailed);
    expect(displayAddress('https://orvik.software')).toBe('orvik.software');
    expect(displayAddress('mailto:a@b')).toBe('mailto:a@b');
  });
});

describe('About', () => {
  it('keeps only addresses of a real form given at build time', () => {
    const cases: Array<[Record<string, string>, { website: string; email: string }]> = [
      [{}, { website: '', email: '' }],
      [{ ORVIK_ABOUT_WEBSITE: 'https://orvik.example', ORVIK_ABOUT_EMAIL: 'hello@orvik.example' }, { website: '', email: '' }],
      [{ ORVIK_ABOUT_WEBSITE: 'https://www.example.com/x', ORVIK_ABOUT_EMAIL: 'a@mail.test' }, { website: '', email: '' }],
      [{ ORVIK_ABOUT_WEBSITE: 'http://orvik.software', ORVIK_ABOUT_EMAIL: 'no-at.orvik.software' }, { website: '', email: '' }],
      [{ ORVIK_ABOUT_WEBSITE: 'https://localhost:8080', ORVIK_ABOUT_EMAIL: 'me@localhost' }, { website: '', email: '' }],
      [
        { ORVIK_ABOUT_WEBSITE: ' https://orvik.software/cleaner ', ORVIK_ABOUT_EMAIL: 'help@orvik.software' },
        { website: 'https://orvik.software/cleaner', email: 'help@orvik.software' },
      ],
    ];
    for (const [env, want] of cases) expect(aboutAddresses(env), JSON.stringify(env)).toEqual(want);
  });

  it('shows no address lines and no invitation to write without addresses; opens a given site through the host', async () => {
    const show = () =>
      render(
        <LanguageProvider language="en">
          <AboutModal onClose={() => {}} />
        </LanguageProvider>,
      );
    let view = show();
    expect(view.queryByTestId('about-website')).toBeNull();
    expect(view.queryByTestId('about-email')).toBeNull();
    expect(view.baseElement.querySelector('.about-body')!.textContent).toBe(en.contact.body);
    unmountAll();

    vi.stubEnv('ORVIK_ABOUT_WEBSITE', 'https://orvik.software');
    vi.stubEnv('ORVIK_ABOUT_EMAIL', 'help@orvik.software');
    try {
      const host = installFakeHost();
      host.auto.set('plugin:opener|open_url', null);
      view = show();
      expect(view.baseElement.querySelector('.about-body')!.textContent).toMatch(/we read every message\.$/);
      expect(view.getByTestId('about-email').querySelector('a')!.textContent).toBe('help@orvik.software');
      const site = view.getByTestId('about-website').querySelector('a')!;
      expect(site.textContent).toBe('orvik.software');
      fireEvent.click(site);
      await act(async () => {
        await flush();
      });
      expect(host.named('plugin:opener|open_url').map((c) => c.args.url)).toEqual(['https://orvik.software']);
    } finally {
      vi.unstubAllEnvs();
    }
  });
});
