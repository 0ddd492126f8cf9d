import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { Activity, Copy, Cpu, FolderOutput, HardDrive, Monitor, Shield, ShieldCheck, Sparkles, Zap } from 'lucide-preact';
import { api } from '../../lib/api';
import type { LiveStats, SystemInfo } from '../../lib/types';
import { fillText, formatSize, isolateLtr, splitDuration } from '../../lib/format';
import { useI18n } from '../../i18n/context';
import { countText } from '../../lib/plural';
import { Bar, Ring } from '../../components/controls';
import { ConfirmDialog } from '../../components/Modal';
import { showToast } from '../../components/toast';
import { cleanSelected, resetModule, selectedBytes, startScan, useCleanModule } from '../../state/clean';
import type { PageId, PageProps } from '../types';
import { cleanWarnings, cleanedLines, itemTitle } from '../cleaner/logic';
import { driveTone, healthScore, otherPathsText, perfLevel, scanProgress, shortCpuName, usedShare } from './logic';

const LIVE_MS = 1500;

type Tone = 'orange' | 'violet' | 'blue' | 'green';

export function StatCard({
  tone,
  icon,
  label,
  value,
  sub,
  bar,
}: {
  tone: Tone;
  icon: ComponentChildren;
  label: string;
  value: string;
  sub: string;
  bar: number;
}) {
  const share = Math.min(1, Math.max(0, Number.isFinite(bar) ? bar : 0));
  return (
    <div class={`stat card fade-in ${tone}`}>
      <div class="stat-head">
        <span class="stat-tile">{icon}</span>
        <span class="stat-label">{label}</span>
      </div>
      <div class="stat-value">{value}</div>
      <div class="stat-sub" title={sub}>
        {sub}
      </div>
      <div class="stat-track">
        <div class="stat-fill" style={{ width: `${share * 100}%` }} />
      </div>
    </div>
  );
}

const TOOL_CARDS: ReadonlyArray<{ page: PageId; tone: string; icon: typeof Zap; desc: 'cleanerDesc' | 'privacyDesc' | 'duplicatesDesc' | 'migratorDesc' | 'optimizerDesc' }> = [
  { page: 'cleaner', tone: 'blue', icon: HardDrive, desc: 'cleanerDesc' },
  { page: 'privacy', tone: 'violet', icon: Shield, desc: 'privacyDesc' },
  { page: 'duplicates', tone: 'orange', icon: Copy, desc: 'duplicatesDesc' },
  { page: 'migrator', tone: 'green', icon: FolderOutput, desc: 'migratorDesc' },
  { page: 'optimizer', tone: 'red', icon: Zap, desc: 'optimizerDesc' },
];

export function OverviewPage({ go }: PageProps) {
  const { d } = useI18n();
  const junk = useCleanModule('junk');
  const privacy = useCleanModule('privacy');
  const [info, setInfo] = useState<SystemInfo | null>(null);
  const [infoFailed, setInfoFailed] = useState(false);
  const [live, setLive] = useState<LiveStats | null>(null);
  const [confirmOpen, setConfirmOpen] = useState(false);

  useEffect(() => {
    let shown = true;
    api.sysInfo().then(
      (value) => shown && setInfo(value),
      () => shown && setInfoFailed(true),
    );
    const sample = () =>
      api.live().then(
        (value) => shown && setLive(value),
        () => {},
      );
    sample();
    const timer = setInterval(sample, LIVE_MS);
    return () => {
      shown = false;
      clearInterval(timer);
    };
  }, []);

  // A clean frees space: the drives are read again once its report is in.
  useEffect(() => {
    if (!junk.report && !privacy.report) return;
    let shown = true;
    api.drives().then(
      (drives) => shown && setInfo((old) => (old ? { ...old, drives } : old)),
      () => {},
    );
    return () => {
      shown = false;
    };
  }, [junk.report, privacy.report]);

  const scanning = junk.phase === 'scanning' || privacy.phase === 'scanning';
  const cleaning = junk.phase === 'cleaning' || privacy.phase === 'cleaning';
  const hasResults = junk.phase === 'results' || privacy.phase === 'results';
  const hasDone = junk.phase === 'done' || privacy.phase === 'done';
  const selected = selectedBytes(junk) + selectedBytes(privacy);
  const selectedCount = (r: typeof junk) => r.items.reduce((n, i) => n + (r.checked.has(i.id) ? i.count : 0), 0);
  const privacyCount = selectedCount(privacy);
  const junkCount = selectedCount(junk);
  const systemDrive = info?.drives.find((drv) => drv.system) ?? null;
  const diskUsed = systemDrive ? usedShare(systemDrive.free, systemDrive.total) : 0;
  const memUsed = live && live.ramTotal > 0 ? live.ramUsed / live.ramTotal : 0;
  const freed = (junk.report?.freed ?? 0) + (privacy.report?.freed ?? 0);
  const currentText = junk.phase === 'scanning' ? junk.current : privacy.current;
  const progress = scanProgress(junk, privacy);
  const health = healthScore(selected, privacyCount, diskUsed, memUsed);

  let headline: string;
  let subline: string;
  if (scanning) {
    headline = `${d.common.scanning} ${Math.round(progress * 100)}%`;
    subline = currentText ? fillText(d.overview.scanningItem, { item: itemTitle(d, currentText) }) : '';
  } else if (cleaning) {
    headline = d.common.cleaning;
    subline = '';
  } else if (hasDone) {
    // What the clean did, not "nothing needs attention": unticked items and new junk may remain.
    headline = fillText(d.cleaner.doneFreed, { size: formatSize(freed) });
    subline = cleanedLines(d, [junk.report, privacy.report]).join(' · ');
  } else if (hasResults) {
    headline = selected > 0 ? fillText(d.overview.found, { size: formatSize(selected) }) : d.overview.clean;
    subline =
      selected > 0
        ? fillText(d.overview.foundSub, {
            junk: countText(d, 'extra.junkFiles', junkCount),
            privacy: countText(d, 'extra.privacyTraces', privacyCount),
          })
        : d.overview.cleanSub;
  } else {
    headline = d.overview.idle;
    subline = d.overview.idleSub;
  }

  const failed = () => showToast(`${d.common.failed} · ${d.common.adminHint}`);
  const smartScan = async () => {
    if (hasDone) {
      resetModule('junk');
      resetModule('privacy');
    }
    const okJunk = await startScan('junk');
    const okPrivacy = await startScan('privacy');
    if (!okJunk || !okPrivacy) failed();
  };
  const cleanNow = async () => {
    let ok = true;
    if (junk.checked.size > 0) ok = (await cleanSelected('junk')) && ok;
    if (privacy.checked.size > 0) ok = (await cleanSelected('privacy')) && ok;
    if (!ok) failed();
  };

  let ring: ComponentChildren;
  let ringValue = 1;
  if (scanning) {
    ringValue = progress;
    ring = <div class="ring-num">{Math.round(progress * 100)}%</div>;
  } else if (hasResults || hasDone) {
    ringValue = health.score / 100;
    ring = (
      <>
        <div class="ring-num">{health.score}</div>
        <div class="ring-cap">{d.overview.healthLevels[health.level]}</div>
      </>
    );
  } else {
    ring = <ShieldCheck size={40} />;
  }

  const boot = info?.bootSeconds ?? null;
  const uptime = info ? splitDuration(info.uptime) : null;

  return (
    <section class="page" data-page="overview">
      <div class="page-head">
        <h1>{d.overview.title}</h1>
        {info && <span class="sub">{fillText(d.overview.greeting, { name: info.user })}</span>}
      </div>
      <div class="page-body">
        <div class="ov-grid">
          <div class="ov-hero" data-testid="ov-hero">
            <Ring value={ringValue} size={112} stroke={9} color="#ffffff" track="rgba(255,255,255,.22)">
              {ring}
            </Ring>
            <div class="ov-hero-text">
              <div class="ov-hero-label">{d.overview.health}</div>
              <div class="ov-headline" data-testid="ov-headline">
                {headline}
              </div>
              <div class={`ov-subline${scanning ? ' live' : ''}`}>{subline}</div>
            </div>
            {!scanning && !cleaning && hasResults && selected > 0 && (
              <div class="ov-hero-actions">
                <button type="button" class="btn white big" data-testid="ov-clean" onClick={() => setConfirmOpen(true)}>
                  <Sparkles size={18} />
                  {d.common.cleanNow}
                </button>
                <button type="button" class="btn glass sm" onClick={() => go('cleaner')}>
                  {d.common.details}
                </button>
              </div>
            )}
            {!scanning && !cleaning && (!hasResults || selected === 0) && (
              <div class="ov-hero-actions">
                <button type="button" class="btn white big" data-testid="ov-scan" onClick={smartScan}>
                  <Sparkles size={18} />
                  {hasResults || hasDone ? d.common.rescan : d.overview.smartScan}
                </button>
              </div>
            )}
          </div>

          <div class="stat-grid">
            <StatCard
              tone="orange"
              icon={<HardDrive size={20} />}
              label={fillText(d.overview.storageOf, { drive: isolateLtr(systemDrive?.mount ?? 'C:') })}
              value={systemDrive ? formatSize(systemDrive.free, 2) : '—'}
              sub={systemDrive ? fillText(d.overview.freeOfShort, { total: formatSize(systemDrive.total, 2) }) : ''}
              bar={diskUsed}
            />
            <StatCard
              tone="violet"
              icon={<Zap size={20} />}
              label={d.overview.performance}
              value={info && boot !== null ? d.overview.perfLevels[perfLevel(boot)] : '—'}
              sub={info && boot !== null ? fillText(d.overview.startupTime, { s: boot.toFixed(2) }) : d.overview.startupUnknown}
              bar={info && boot !== null ? Math.min(1, boot / 45) : 0}
            />
            <StatCard
              tone="blue"
              icon={<Cpu size={20} />}
              label={d.overview.cpuUsageTitle}
              value={`${Math.round(live?.cpu ?? 0)}%`}
              sub={info ? shortCpuName(info.cpu) : ''}
              bar={(live?.cpu ?? 0) / 100}
            />
            <StatCard
              tone="green"
              icon={<Activity size={20} />}
              label={d.overview.memUsageTitle}
              value={`${Math.round(memUsed * 100)}%`}
              sub={live ? fillText(d.overview.memOf, { used: formatSize(live.ramUsed, 2), total: formatSize(live.ramTotal, 2) }) : ''}
              bar={memUsed}
            />
          </div>

          <div class="ov-card card" data-testid="ov-system">
            <h3>
              <span class="gtile blue">
                <Monitor size={16} />
              </span>
              {d.overview.system}
            </h3>
            {info ? (
              <div class="kv-cols">
                <div>
                  <Kv label={d.overview.os} value={info.os} tip ltr />
                  <Kv label={d.overview.cpu} value={info.cpu} tip ltr />
                  <Kv label={d.overview.gpu} value={info.gpu || '—'} tip ltr />
                </div>
                <div>
                  <Kv label={d.overview.ram} value={formatSize(info.ram)} ltr />
                  <Kv label={d.overview.computer} value={info.computer} ltr />
                  <Kv label={d.overview.uptime} value={fillText(d.overview.uptimeValue, uptime ?? {})} />
                </div>
              </div>
            ) : infoFailed ? (
              <div class="note err">{d.common.failed}</div>
            ) : (
              <Bar indeterminate thin />
            )}
          </div>

          <div class="ov-card card" data-testid="ov-drives">
            <h3>
              <span class="gtile orange">
                <HardDrive size={16} />
              </span>
              {d.overview.storage}
            </h3>
            <div class="drives">
              {(info?.drives ?? []).map((drive) => {
                const used = usedShare(drive.free, drive.total);
                return (
                  <div class="drive" key={drive.mount}>
                    <span class="tile gray">
                      <HardDrive size={18} />
                    </span>
                    <div class="drive-main">
                      <div class="drive-line">
                        <span class="drive-mount ltr">{drive.mount}</span>
                        {drive.label && (
                          <span class="drive-label" dir="auto">
                            {drive.label}
                          </span>
                        )}
                        {drive.system && <span class="badge blue">{d.overview.systemDrive}</span>}
                      </div>
                      {drive.paths?.length > 0 && (
                        <span class="drive-paths" data-testid="ov-drive-paths">
                          {otherPathsText(d, drive)}
                        </span>
                      )}
                      <Bar value={used} thin tone={driveTone(used)} />
                      <span class="drive-free">
                        {fillText(d.overview.freeOf, { free: formatSize(drive.free), total: formatSize(drive.total) })}
                      </span>
                    </div>
                  </div>
                );
              })}
            </div>
          </div>

          <div class="tools">
            {TOOL_CARDS.map(({ page, tone, icon: Icon, desc }) => (
              <button type="button" class="tool-card" key={page} onClick={() => go(page)}>
                <span class={`tile ${tone}`}>
                  <Icon size={20} />
                </span>
                <span class="tool-name">{d.nav[page]}</span>
                <span class="tool-desc">{d.overview[desc]}</span>
              </button>
            ))}
          </div>
        </div>
      </div>
      {confirmOpen && (
        <ConfirmDialog
          title={fillText(d.confirm.cleanTitle, { size: formatSize(selected) })}
          body={d.confirm.cleanBody}
          warnings={cleanWarnings(d, junk, privacy)}
          confirmLabel={d.common.cleanNow}
          cancelLabel={d.common.cancel}
          onConfirm={() => {
            setConfirmOpen(false);
            cleanNow();
          }}
          onClose={() => setConfirmOpen(false)}
        />
      )}
    </section>
  );
}

function Kv({ label, value, tip, ltr }: { label: string; value: string; tip?: boolean; ltr?: boolean }) {
  return (
    <div class="kv">
      <span class="kv-label">{label}</span>
      <span class={`kv-value${ltr ? ' ltr' : ''}`} title={tip ? value : undefined}>
        {value}
      </span>
    </div>
  );
}
