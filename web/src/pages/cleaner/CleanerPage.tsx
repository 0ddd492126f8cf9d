import { useEffect, useId, useMemo, useState } from 'preact/hooks';
import {
  ChevronDown,
  CircleCheck,
  HardDrive,
  Info,
  List,
  Monitor,
  RotateCw,
  ShieldCheck,
  Sparkles,
  TriangleAlert,
} from 'lucide-preact';
import { api } from '../../lib/api';
import type { CleanItem, CleanModule } from '../../lib/types';
import { fillText, formatCount, formatSize } from '../../lib/format';
import { countText } from '../../lib/plural';
import { EXTRA } from '../../i18n/extra';
import { useI18n } from '../../i18n/context';
import { Check, CheckRow, Ring } from '../../components/controls';
import { ConfirmDialog, Modal } from '../../components/Modal';
import { AppIcon } from '../../components/avatar';
import { watchFileIcons } from '../../components/fileIcons';
import { showToast } from '../../components/toast';
import { pressable } from '../../components/pressable';
import {
  cancelModuleScan,
  cleanSelected,
  resetModule,
  selectedBytes,
  setItemsChecked,
  startScan,
  totalBytes,
  useCleanModule,
  type CleanModuleState,
} from '../../state/clean';
import type { PageProps } from '../types';
import { cleanGroups, cleanWarnings, cleanedLines, heroRulesCount, itemCountText, itemText, itemTitle, type CleanGroup } from './logic';

export function useFailureToast() {
  const { d } = useI18n();
  return (ok: boolean) => {
    if (!ok) showToast(`${d.common.failed} · ${d.common.adminHint}`);
  };
}

export function CleanerPage({ module }: PageProps & { module: CleanModule }) {
  const { d } = useI18n();
  const texts = module === 'junk' ? d.cleaner : d.privacy;
  const record = useCleanModule(module);
  const [rulesCount, setRulesCount] = useState(0);
  useEffect(() => {
    let live = true;
    api.appInfo().then((info) => live && setRulesCount(info.rulesCount), () => {});
    return () => {
      live = false;
    };
  }, []);

  let view;
  if (record.phase === 'idle') view = <StartView module={module} rulesCount={rulesCount} />;
  else if (record.phase === 'scanning' || record.phase === 'cleaning') view = <ProgressView module={module} record={record} />;
  else if (record.phase === 'done' && record.report) view = <DoneView module={module} record={record} />;
  else view = <ResultsView module={module} record={record} />;

  return (
    <section class={`page cleaner-page ${module}`} data-page={module === 'junk' ? 'cleaner' : 'privacy'}>
      <div class="page-head">
        <h1>{texts.title}</h1>
        <span class="sub">{texts.subtitle}</span>
      </div>
      {view}
    </section>
  );
}

function StartView({ module, rulesCount }: { module: CleanModule; rulesCount: number }) {
  const { d } = useI18n();
  const report = useFailureToast();
  const privacy = module === 'privacy';
  return (
    <div class="page-body">
      <div class="hero">
        <div class={`orb${privacy ? ' violet' : ''}`}>
          <div class="core">{privacy ? <ShieldCheck size={58} /> : <HardDrive size={58} />}</div>
        </div>
        <h2>{privacy ? d.privacy.heroTitle : d.cleaner.heroTitle}</h2>
        <p>{privacy ? d.privacy.heroSub : fillText(d.cleaner.heroSub, { n: heroRulesCount(rulesCount) })}</p>
        <button type="button" class="btn primary big start-scan" onClick={() => startScan(module).then(report)}>
          <Sparkles size={18} />
          {d.common.startScan}
        </button>
      </div>
    </div>
  );
}

function ProgressView({ module, record }: { module: CleanModule; record: CleanModuleState }) {
  const { d } = useI18n();
  const scanning = record.phase === 'scanning';
  const pct = Math.round((Number.isFinite(record.percent) ? (record.percent as number) : 0) * 100);
  return (
    <div class="page-body">
      <div class="scanning">
        <Ring value={record.percent} size={168} stroke={12} color={module === 'privacy' ? '#7c3aed' : '#2563eb'}>
          <div class="val">
            <b>{pct}%</b>
            <span>{scanning ? d.common.scanning : d.common.cleaning}</span>
          </div>
        </Ring>
        <div class="cur">{scanning ? <bdi>{itemTitle(d, record.current)}</bdi> : ''}</div>
        {scanning && (
          <button type="button" class="btn outline stop-scan" onClick={() => cancelModuleScan(module)}>
            {d.common.stop}
          </button>
        )}
      </div>
    </div>
  );
}

function DoneView({ module, record }: { module: CleanModule; record: CleanModuleState }) {
  const { d } = useI18n();
  const r = record.report!;
  return (
    <div class="page-body">
      <div class="done">
        <div class="orb green still">
          <div class="core">
            <CircleCheck size={62} />
          </div>
        </div>
        <h2>{d.cleaner.doneTitle}</h2>
        <div class="freed">{formatSize(r.freed)}</div>
        <div class="lines">
          {cleanedLines(d, [r]).map((line) => (
            <div key={line}>{line}</div>
          ))}
        </div>
        <button type="button" class="btn primary done-btn" onClick={() => resetModule(module)}>
          {d.common.done}
        </button>
      </div>
    </div>
  );
}

function ResultsView({ module, record }: { module: CleanModule; record: CleanModuleState }) {
  const { d, lang } = useI18n();
  const report = useFailureToast();
  const [folded, setFolded] = useState<ReadonlySet<string>>(new Set());
  const [detailsOf, setDetailsOf] = useState<CleanItem | null>(null);
  const [confirming, setConfirming] = useState(false);
  const groups = useMemo(() => cleanGroups(d, module, record.items), [d, module, record.items]);
  const iconKeys = useMemo(() => groups.flatMap((g) => (g.icon ? [g.icon] : [])), [groups]);
  const icons = watchFileIcons(iconKeys);
  const texts = module === 'junk' ? d.cleaner : d.privacy;

  const all = record.items.map((i) => i.id);
  const nChecked = all.filter((id) => record.checked.has(id)).length;
  const allOn = all.length > 0 && nChecked === all.length;
  const selected = selectedBytes(record);

  const toggleFold = (key: string) => {
    const next = new Set(folded);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    setFolded(next);
  };

  return (
    <div class="page-body flush">
      <div class="result-head">
        <Check
          on={allOn}
          mixed={nChecked > 0 && !allOn}
          onChange={() => setItemsChecked(module, all, !allOn)}
          label={EXTRA[lang].selectAll}
        />
        <div class="totals">
          <div class="total">{formatSize(totalBytes(record))}</div>
          <div class="sel">
            {fillText(d.common.selected, { size: formatSize(selected) })} ·{' '}
            {countText(d, 'common.items', nChecked, { n: String(nChecked) })}
          </div>
        </div>
        <div class="actions">
          <button type="button" class="btn ghost rescan" onClick={() => startScan(module).then(report)}>
            <RotateCw size={16} />
            {d.common.rescan}
          </button>
          <button type="button" class="btn primary clean-now" disabled={nChecked === 0} onClick={() => setConfirming(true)}>
            <Sparkles size={16} />
            {d.common.cleanNow}
          </button>
        </div>
      </div>
      <div class="result-list">
        {module === 'privacy' && (
          <div class="banner blue">
            <Info size={16} />
            <span>{d.privacy.closeBrowsers}</span>
          </div>
        )}
        {record.items.length === 0 && <div class="empty">{texts.nothing}</div>}
        {groups.map((g) => (
          <Group
            key={g.key}
            module={module}
            group={g}
            record={record}
            folded={folded.has(g.key)}
            icon={g.icon ? icons[g.icon] : null}
            onFold={() => toggleFold(g.key)}
            onDetails={setDetailsOf}
          />
        ))}
      </div>
      {detailsOf && <ItemDetailsModal module={module} item={detailsOf} onClose={() => setDetailsOf(null)} />}
      {confirming && (
        <ConfirmDialog
          title={fillText(d.confirm.cleanTitle, { size: formatSize(selected) })}
          body={d.confirm.cleanBody}
          warnings={module === 'junk' ? cleanWarnings(d, record, null) : cleanWarnings(d, null, record)}
          confirmLabel={d.common.cleanNow}
          cancelLabel={d.common.cancel}
          onConfirm={() => cleanSelected(module).then(report)}
          onClose={() => setConfirming(false)}
        />
      )}
    </div>
  );
}

const TILE_OF: Record<string, [string, typeof Monitor]> = {
  system: ['blue', Monitor],
  browser: ['orange', HardDrive],
  apps: ['violet', Sparkles],
  windows: ['blue', Monitor],
};

function Group({
  module,
  group,
  record,
  folded,
  icon,
  onFold,
  onDetails,
}: {
  module: CleanModule;
  group: CleanGroup;
  record: CleanModuleState;
  folded: boolean;
  icon: string | null | undefined;
  onFold: () => void;
  onDetails: (item: CleanItem) => void;
}) {
  const { d } = useI18n();
  const ids = group.items.map((i) => i.id);
  const n = ids.filter((id) => record.checked.has(id)).length;
  const allOn = n === ids.length;
  const size = group.items.reduce((s, i) => s + i.size, 0);
  const [tone, Icon] = TILE_OF[group.key] ?? ['gray', HardDrive];
  const titleId = useId();
  return (
    <div class={`group fade-in${folded ? ' collapsed' : ''}`} data-group={group.key}>
      {/* The group's check box and the button that folds it lie side by side in its head. */}
      <div class="group-head">
        <Check on={allOn} mixed={n > 0 && !allOn} onChange={() => setItemsChecked(module, ids, !allOn)} labelledBy={titleId} />
        <div class="group-fold" role="button" aria-expanded={!folded} {...pressable(onFold, { enter: true })} onClick={onFold}>
          {group.icon ? (
            <AppIcon src={icon} name={group.title} size={28} />
          ) : (
            <span class={`gtile ${tone}`}>
              <Icon size={16} />
            </span>
          )}
          <span class="gtitle" id={titleId}>
            <bdi>{group.title}</bdi>
          </span>
          <span class="badge gray">{countText(d, 'common.items', group.items.length)}</span>
          <span class="gsize">{formatSize(size)}</span>
          <ChevronDown size={18} class="chev" />
        </div>
      </div>
      {!folded && (
        <div class="group-body">
          {group.items.map((item) => {
            const [title, desc] = itemText(d, module, item);
            const on = record.checked.has(item.id);
            return (
              <CheckRow
                class="item"
                key={item.id}
                data-id={item.id}
                main="item-main"
                on={on}
                onToggle={() => setItemsChecked(module, [item.id], !on)}
                beside={
                  <button type="button" class="details-btn" title={d.common.details} aria-label={d.common.details} onClick={() => onDetails(item)}>
                    <List size={16} />
                  </button>
                }
              >
                <div class="txt">
                  <div class="t-line">
                    <span class="t">
                      <bdi>{title}</bdi>
                    </span>
                    {item.warning && (
                      <span class="badge warn">
                        <TriangleAlert size={12} />
                        {d.common.caution}
                      </span>
                    )}
                  </div>
                  {desc && (
                    <div class="s" dir="auto">
                      {desc}
                    </div>
                  )}
                </div>
                <span class="count">{itemCountText(d, item)}</span>
                <span class="size">{item.size === 0 ? '—' : formatSize(item.size)}</span>
              </CheckRow>
            );
          })}
        </div>
      )}
    </div>
  );
}

export const DETAILS_LIMIT = 300;

export function ItemDetailsModal({ module, item, onClose }: { module: CleanModule; item: CleanItem; onClose: () => void }) {
  const { d } = useI18n();
  const [rows, setRows] = useState<{ path: string; size: number }[] | null>(null);
  useEffect(() => {
    let live = true;
    api.details(module, item.id, DETAILS_LIMIT).then(
      (r) => live && setRows(r),
      () => live && setRows([]),
    );
    return () => {
      live = false;
    };
  }, [module, item.id]);
  const more = rows ? item.count - rows.length : 0;
  return (
    <Modal title={itemText(d, module, item)[0]} width={680} onClose={onClose}>
      {rows === null ? (
        <div class="empty">{d.common.loading}</div>
      ) : (
        <>
          <div class="details-list">
            {rows.map((r, i) => (
              <div class="detail" key={i}>
                <span class="path mono" dir="ltr" title={r.path}>
                  {r.path}
                </span>
                <span class="dsize">{r.size > 0 ? formatSize(r.size) : ''}</span>
              </div>
            ))}
          </div>
          {more > 0 && <div class="note">{fillText(d.common.andMore, { n: formatCount(more) })}</div>}
        </>
      )}
    </Modal>
  );
}
