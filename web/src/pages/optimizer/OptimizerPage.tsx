import { useEffect, useId, useState } from 'preact/hooks';
import { Info, Lock, MousePointerClick, Play, RefreshCw, Rocket, Search, Settings, Square } from 'lucide-preact';
import { api } from '../../lib/api';
import { fillText } from '../../lib/format';
import { countText } from '../../lib/plural';
import type { ContextMenuItem, ServiceItem, StartupItem } from '../../lib/types';
import { useI18n } from '../../i18n/context';
import { AppIcon } from '../../components/avatar';
import { Bar, Select, Tabs, Toggle } from '../../components/controls';
import { watchFileIcons } from '../../components/fileIcons';
import { showToast } from '../../components/toast';
import type { PageProps } from '../types';
import {
  OFFERED_START_TYPES, SCOPE_ORDER, adminFailure, explorerRestartText, menuSection, serviceButtonDisabled, startupSummary,
  visibleServices, visibleStartup, withEnabled,
} from './logic';
import './optimizer.css';

type Tab = 'startup' | 'services' | 'menu';
const TABS: readonly Tab[] = ['startup', 'services', 'menu'];

/** Whether the component that asked is still shown: a late reply then changes nothing. */
function useAlive() {
  const [alive] = useState(() => ({ current: true }));
  useEffect(() => () => {
    alive.current = false;
  }, []);
  return alive;
}

/** A list read once when the tab mounts; on failure an empty list and the administrator toast. */
function useListOnMount<T>(load: () => Promise<T[]>) {
  const { d } = useI18n();
  const alive = useAlive();
  const [items, setItems] = useState<T[] | null>(null);
  useEffect(() => {
    load().then(
      (list) => alive.current && setItems(list),
      () => {
        if (!alive.current) return;
        setItems([]);
        showToast(adminFailure(d.common));
      },
    );
  }, []);
  return { alive, items, setItems };
}

function StartupTab({ query }: { query: string }) {
  const { d } = useI18n();
  const t = d.optimizer;
  const { alive, items, setItems } = useListOnMount<StartupItem>(api.startupList);
  const icons = watchFileIcons(items ? items.map((item) => item.exe) : []);
  const names = useId();

  if (items === null) return <Bar thin indeterminate />;
  const { n, total } = startupSummary(items);
  const rows = visibleStartup(items, query);
  const toggle = (item: StartupItem, enabled: boolean) => {
    api.startupSet(item.id, enabled).then(
      () => alive.current && setItems((list) => list && withEnabled(list, (row) => row.id === item.id, enabled)),
      () => alive.current && showToast(adminFailure(d.common)),
    );
  };
  return (
    <>
      <div class="banner blue" data-testid="startup-summary">
        <Rocket size={16} />
        {countText(d, 'optimizer.startupSummary', total, { n, total })}
      </div>
      <div class="card">
        {rows.length === 0 && <div class="empty">{t.empty}</div>}
        {rows.map((item, i) => (
          <div class="list-row" key={item.id} data-testid="startup-row" data-id={item.id}>
            <AppIcon src={icons[item.exe]} name={item.name} size={34} />
            <div class="txt">
              <div class="t" dir="auto" id={`${names}-${i}`}>
                {item.name}
              </div>
              <div class="s cmd" title={item.command}>
                {item.command}
              </div>
            </div>
            <span class="badge gray">{(t.sources as Record<string, string>)[item.source] ?? item.source}</span>
            <Toggle on={item.enabled} onChange={(on) => toggle(item, on)} labelledBy={`${names}-${i}`} />
          </div>
        ))}
      </div>
    </>
  );
}

function ServicesTab({ query }: { query: string }) {
  const { d } = useI18n();
  const t = d.optimizer;
  const alive = useAlive();
  const [items, setItems] = useState<ServiceItem[] | null>(null);
  const [hideMicrosoft, setHideMicrosoft] = useState(true);
  const [busy, setBusy] = useState('');
  const filterName = useId();
  const names = useId();

  const load = () =>
    api.servicesList().then(
      (list) => {
        if (alive.current) setItems(list);
      },
      () => {
        if (!alive.current) return;
        setItems((list) => list ?? []);
        showToast(adminFailure(d.common));
      },
    );
  useEffect(() => {
    load();
  }, []);

  if (items === null) return <Bar thin indeterminate />;
  const act = async (item: ServiceItem, action: () => Promise<unknown>) => {
    setBusy(item.name);
    try {
      await action();
    } catch {
      if (alive.current) showToast(adminFailure(d.common));
    }
    await load();
    if (alive.current) setBusy('');
  };
  const rows = visibleServices(items, hideMicrosoft, query);
  const startOptions = OFFERED_START_TYPES.map((value) => ({ value, label: t.startTypes[value] }));
  return (
    <>
      <div class="card svc-filter">
        <span class="tile blue">
          <Settings size={18} />
        </span>
        <b id={filterName}>{t.thirdParty}</b>
        <Toggle on={hideMicrosoft} onChange={setHideMicrosoft} labelledBy={filterName} />
      </div>
      <div class="card svc-list">
        {rows.length === 0 && <div class="empty">{t.empty}</div>}
        {rows.map((item, i) => {
          const running = item.running;
          const lockedStop = item.protected && running;
          return (
            <div class="list-row" key={item.name} data-testid="service-row" data-name={item.name}>
              <div class="txt">
                <div class="t" dir="auto" title={item.name} id={`${names}-${i}`}>
                  {item.display}
                </div>
                <div class="s" dir="auto" title={item.description}>
                  {item.description || item.name}
                </div>
              </div>
              <span class={`status${running ? ' run' : ''}`}>{running ? t.running : t.stopped}</span>
              {item.protected ? (
                <span class="badge gray" title={t.protectedHint}>
                  <Lock size={11} /> {t.protectedSvc}
                </span>
              ) : item.start === 'boot' ? (
                <span class="badge gray">{t.startTypes.boot}</span>
              ) : (
                <Select
                  small
                  value={item.start}
                  options={startOptions}
                  labelledBy={`${names}-${i}`}
                  onChange={(start) => act(item, () => api.serviceSetStart(item.name, String(start)))}
                />
              )}
              <button
                type="button"
                class="btn outline sm svc-btn"
                data-testid="service-run"
                disabled={serviceButtonDisabled(item, busy)}
                title={lockedStop ? t.protectedHint : undefined}
                onClick={() => act(item, () => api.serviceControl(item.name, !running))}
              >
                {busy === item.name ? <RefreshCw size={14} class="spin" /> : running ? <Square size={14} /> : <Play size={14} />}
                {running ? t.stop : t.start}
              </button>
            </div>
          );
        })}
      </div>
    </>
  );
}

function MenuTab({ query }: { query: string }) {
  const { d } = useI18n();
  const t = d.optimizer;
  const { alive, items, setItems } = useListOnMount<ContextMenuItem>(api.menuList);
  const [highlight, setHighlight] = useState(false);
  const names = useId();

  if (items === null) return <Bar thin indeterminate />;
  const toggle = (item: ContextMenuItem, enabled: boolean) => {
    api.menuSet(item.id, enabled).then(
      () => {
        if (!alive.current) return;
        setItems((list) => list && withEnabled(list, (row) => row.id === item.id, enabled));
        if (item.handler) setHighlight(true);
      },
      () => alive.current && showToast(adminFailure(d.common)),
    );
  };
  const restart = () => {
    setHighlight(false);
    api.restartExplorer().then(
      (result) => showToast(explorerRestartText(d, result)),
      () => showToast(d.common.failed),
    );
  };
  return (
    <>
      <div class="banner blue">
        <Info size={16} />
        <span class="grow">{t.explorerHint}</span>
        <button
          type="button"
          class={`btn sm ${highlight ? 'primary' : 'outline'}`}
          data-testid="restart-explorer"
          onClick={restart}
        >
          <RefreshCw size={14} />
          {t.restartExplorer}
        </button>
      </div>
      {SCOPE_ORDER.map((scope) => {
        const rows = menuSection(items, scope, query);
        if (rows.length === 0) return null;
        return (
          <div key={scope}>
            <span class="section-label">{t.scopes[scope]}</span>
            <div class="card">
              {rows.map((item, i) => (
                <div class="list-row" key={item.id} data-testid="menu-row" data-id={item.id}>
                  <span class={`tile menu-tile ${item.handler ? 'violet' : 'blue'}`}>
                    <MousePointerClick size={16} />
                  </span>
                  <div class="txt">
                    <div class="t" dir="auto" id={`${names}-${scope}-${i}`}>
                      {item.name}
                    </div>
                    <div class="s cmd" title={item.command}>
                      {item.handler ? t.handler : item.command}
                    </div>
                  </div>
                  <Toggle on={item.enabled} onChange={(on) => toggle(item, on)} labelledBy={`${names}-${scope}-${i}`} />
                </div>
              ))}
            </div>
          </div>
        );
      })}
    </>
  );
}

export function OptimizerPage(_props: PageProps) {
  const { d } = useI18n();
  const t = d.optimizer;
  const [tab, setTab] = useState<Tab>('startup');
  const [query, setQuery] = useState('');
  return (
    <section class="page optimizer-page" data-page="optimizer">
      <div class="page-head">
        <h1>{t.title}</h1>
        <span class="sub">{t.subtitle}</span>
      </div>
      <div class="page-body">
        <div class="toolbar">
          <Tabs
            tabs={TABS}
            value={tab}
            label={(id) => t.tabs[id]}
            onChange={(id) => {
              setTab(id);
              setQuery('');
            }}
          />
          <div class="grow" />
          <label class="search">
            <Search size={15} />
            <input
              type="text"
              value={query}
              placeholder={d.common.search}
              data-testid="optimizer-search"
              onInput={(e) => setQuery((e.target as HTMLInputElement).value)}
            />
          </label>
        </div>
        <div class="result-list">
          {tab === 'startup' && <StartupTab key="startup" query={query} />}
          {tab === 'services' && <ServicesTab key="services" query={query} />}
          {tab === 'menu' && <MenuTab key="menu" query={query} />}
        </div>
      </div>
    </section>
  );
}
