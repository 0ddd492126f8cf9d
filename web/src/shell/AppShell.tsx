import { useEffect, useRef, useState } from 'preact/hooks';
import { Briefcase, Minus, X } from 'lucide-preact';
import logo from '../assets/logo.png';
import { currentWindow, hostKind } from '../host';
import { api, subscribe } from '../lib/api';
import type { Settings } from '../lib/types';
import { fillText } from '../lib/format';
import { checkForUpdate } from '../lib/updater';
import { useI18n } from '../i18n/context';
import { EXTRA } from '../i18n/extra';
import { languageOf } from '../lib/plural';
import { isBusy, startScan, useCleanModule } from '../state/clean';
import { ToastHost, showToast } from '../components/toast';
import { CleanerPage } from '../pages/cleaner/CleanerPage';
import { DuplicatesPage } from '../pages/duplicates/DuplicatesPage';
import { MigratorPage } from '../pages/migrator/MigratorPage';
import { OptimizerPage } from '../pages/optimizer/OptimizerPage';
import { WindowsUpdatePage } from '../pages/winupdate/WindowsUpdatePage';
import { PlaceholderPage } from '../pages/placeholder/PlaceholderPage';
import { AboutModal } from '../pages/settings/AboutModal';
import { SettingsPage } from '../pages/settings/SettingsPage';
import { ToolboxPopover } from '../pages/toolbox/ToolboxPopover';
import { OverviewPage } from '../pages/overview/OverviewPage';
import type { PageId, PageProps, UpdateSettings } from '../pages/types';
import { NAV_BOTTOM, NAV_ITEMS } from './nav';

function Page({ page, ...props }: PageProps & { page: PageId }) {
  switch (page) {
    case 'overview':
      return <OverviewPage {...props} />;
    case 'cleaner':
      return <CleanerPage module="junk" {...props} />;
    case 'privacy':
      return <CleanerPage module="privacy" {...props} />;
    case 'duplicates':
      return <DuplicatesPage {...props} />;
    case 'migrator':
      return <MigratorPage {...props} />;
    case 'optimizer':
      return <OptimizerPage {...props} />;
    case 'winupdate':
      return <WindowsUpdatePage {...props} />;
    case 'settings':
      return <SettingsPage {...props} />;
    default:
      return <PlaceholderPage page={page} {...props} />;
  }
}

export function AppShell({ settings, update }: { settings: Settings; update: UpdateSettings }) {
  const { d } = useI18n();
  const [page, setPage] = useState<PageId>('overview');
  const [toolboxOpen, setToolboxOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [version, setVersion] = useState('');
  const junk = useCleanModule('junk');
  const privacy = useCleanModule('privacy');
  // The update notice may arrive after a language change: it uses the texts of that moment.
  const texts = useRef(d);
  texts.current = d;

  // Once per start of the interface: the version, the update notice and the tray's Smart Scan.
  useEffect(() => {
    api.appInfo().then((info) => setVersion(info.version), () => {});
    if (settings.autoUpdate) {
      checkForUpdate().then(
        (u) => {
          if (u) showToast(fillText(texts.current.settings.availableHint, { v: u.version }));
        },
        () => {},
      );
    }
    return subscribe('tray-smart-scan', () => {
      setPage('overview');
      startScan('junk')
        .catch(() => false)
        .then(() => startScan('privacy'))
        .catch(() => false);
    });
  }, []);

  const dragStart = (e: MouseEvent) => {
    if (e.button !== 0) return;
    if ((e.target as HTMLElement).closest('button, .popover')) return;
    currentWindow.startDragging().catch(() => {});
  };

  const busy = { cleaner: isBusy(junk), privacy: isBusy(privacy) } as Record<string, boolean>;

  // In a browser (the serve host) the page has no window of its own to minimise or hide: it
  // says so. Closing still ends the program where the user chose that.
  const inBrowser = () => hostKind() === 'serve';
  const tellBrowser = () => showToast(EXTRA[languageOf(d)].browserWindow);
  const minimize = () => (inBrowser() ? tellBrowser() : currentWindow.minimize().catch(() => {}));
  const close = () =>
    inBrowser() && settings.closeAction !== 'exit' ? tellBrowser() : currentWindow.close().catch(() => {});

  return (
    <div class="shell">
      <header class="titlebar" onMouseDown={dragStart}>
        <div class="brand">
          <img class="logo" src={logo} alt="" width={26} height={26} />
          <span class="name">{d.app.name}</span>
          <span class="ver ltr">{version}</span>
        </div>
        <div class="drag" />
        <button
          type="button"
          class={`tb-tool${toolboxOpen ? ' pressed' : ''}`}
          aria-expanded={toolboxOpen}
          onClick={() => setToolboxOpen(!toolboxOpen)}
        >
          <Briefcase size={16} />
          <span>{d.nav.toolbox}</span>
        </button>
        {/* Right after its button, so its controls come next in the tab order. */}
        {toolboxOpen && <ToolboxPopover settings={settings} update={update} onClose={() => setToolboxOpen(false)} />}
        <button type="button" class="win-btn" aria-label={EXTRA[languageOf(d)].minimize} onClick={minimize}>
          <Minus size={16} />
        </button>
        <button type="button" class="win-btn close" aria-label={d.common.close} onClick={close}>
          <X size={16} />
        </button>
      </header>
      <nav class="sidebar">
        {NAV_ITEMS.map(({ id, icon: Icon }) => (
          <button
            type="button"
            key={id}
            data-page={id}
            class={`nav-item${page === id ? ' active' : ''}`}
            onClick={() => setPage(id)}
          >
            <Icon size={21} />
            <span class="label">{d.nav[id]}</span>
            {busy[id] && <span class="dot" />}
          </button>
        ))}
        <div class="nav-sep" />
        {NAV_BOTTOM.map(({ id, icon: Icon }) => (
          <button
            type="button"
            key={id}
            data-page={id}
            class={`nav-item small${id === 'settings' && page === id ? ' active' : ''}`}
            onClick={() => (id === 'contact' ? setAboutOpen(true) : setPage(id))}
          >
            <Icon size={19} />
            <span class="label">{d.nav[id]}</span>
          </button>
        ))}
      </nav>
      <main class="content">
        <Page key={page} page={page} settings={settings} update={update} go={setPage} />
      </main>
      {aboutOpen && <AboutModal onClose={() => setAboutOpen(false)} />}
      <ToastHost />
    </div>
  );
}
