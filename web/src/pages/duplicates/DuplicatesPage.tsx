import { useEffect, useRef, useState } from 'preact/hooks';
import { Copy, FolderOpen, FolderPlus, HardDrive, House, Info, Search, TriangleAlert, X } from 'lucide-preact';
import { api, subscribe } from '../../lib/api';
import { fillText, formatCount, formatDate, formatSize } from '../../lib/format';
import { countText, languageOf } from '../../lib/plural';
import { EXTRA } from '../../i18n/extra';
import { convertFileSrc, paths as hostPaths } from '../../host';
import { pickFolders, revealItem } from '../../components/hostFacilities';
import { useI18n } from '../../i18n/context';
import { Bar, CheckRow, Ring, Select, Toggle } from '../../components/controls';
import { ConfirmDialog } from '../../components/Modal';
import { AppIcon } from '../../components/avatar';
import { watchFileIcons } from '../../components/fileIcons';
import { showToast } from '../../components/toast';
import { pressable } from '../../components/pressable';
import type { DriveInfo } from '../../lib/types';
import type { PageProps } from '../types';
import { otherPathsText } from '../overview/logic';
import {
  DUP_PAGE_SIZE,
  DUP_TYPES,
  afterDelete,
  bannerText,
  deletionBody,
  deletionText,
  lastSegment,
  reclaimable,
  scanTypes,
  selectedSize,
  smartSelect,
  toggleFile,
  toggleKind,
  type DeleteReport,
  type DupGroup,
  type DupType,
} from './logic';

interface DupLocation {
  path: string;
  label: string;
  kind: 'home' | 'drive' | 'folder';
  drive?: DriveInfo;
}

interface DupProgress {
  phase: string;
  percent: number | null;
  files: number;
}

// What outlives a visit of the page: the results on screen and the scan counter.
let dupCache: { groups: DupGroup[]; selected: Set<string> } | null = null;
let dupScanSeq = 0;

type View = 'setup' | 'scanning' | 'results';

export function DuplicatesPage({ settings }: PageProps) {
  const { d, lang } = useI18n();
  const [locations, setLocations] = useState<DupLocation[]>([]);
  const [chosen, setChosen] = useState<string[]>([]);
  const [kinds, setKinds] = useState<DupType[]>(['all']);
  const [skipSystem, setSkipSystem] = useState(true);
  const [view, setView] = useState<View>(dupCache ? 'results' : 'setup');
  const [progress, setProgress] = useState<DupProgress>({ phase: 'collect', percent: 0, files: 0 });
  const [groups, setGroups] = useState<DupGroup[]>(dupCache ? dupCache.groups : []);
  const [selected, setSelected] = useState<Set<string>>(dupCache ? dupCache.selected : new Set());
  const [shown, setShown] = useState(DUP_PAGE_SIZE);
  const [deleting, setDeleting] = useState(false);
  // Copies changed since the scan were kept at the last deletion: the list is out of date.
  const [stale, setStale] = useState(false);
  // The selected paths on a drive without a Recycle Bin, while the confirmation is open.
  const [noRecycle, setNoRecycle] = useState<string[] | null>(null);
  // The listed copies that lie on a drive without a Recycle Bin.
  const [binless, setBinless] = useState<ReadonlySet<string>>(new Set());
  const lastView = useRef<View>(view);
  lastView.current = view;

  useEffect(() => {
    dupCache = view === 'results' ? { groups, selected } : null;
  }, [view, groups, selected]);

  useEffect(() => {
    Promise.all([hostPaths.homeDir(), api.drives()]).then(
      ([home, drives]) => {
        const homePath = home.replace(/[\\/]$/, '');
        const list: DupLocation[] = [{ path: homePath, label: lastSegment(homePath), kind: 'home' }];
        for (const drive of drives as DriveInfo[])
          list.push({ path: `${drive.mount}\\`, label: drive.mount, kind: 'drive', drive });
        setLocations((old) => [...list, ...old.filter((l) => l.kind === 'folder')]);
        setChosen((old) => (old.length ? old : [homePath]));
      },
      () => showToast(d.common.failed),
    );
    if (dupCache) readBinless(dupCache.groups);
    const stop = subscribe<DupProgress>('dup-progress', (p) => setProgress(p));
    return () => {
      stop();
      if (lastView.current === 'scanning') {
        dupScanSeq += 1;
        api.dupCancel().catch(() => {});
      }
    };
  }, []);

  // Asked once per list of results: a deletion only takes copies away from it.
  const readBinless = (list: DupGroup[]) => {
    if (!list.length) return;
    api.dupNoRecycle(list.flatMap((g) => g.files.map((f) => f.path))).then(
      (paths) => Array.isArray(paths) && setBinless(new Set(paths)),
      () => {},
    );
  };

  const toggleLocation = (path: string) =>
    setChosen((old) => (old.includes(path) ? old.filter((p) => p !== path) : [...old, path]));

  const addFolders = async () => {
    const picked = await pickFolders(d, { multiple: true });
    if (!picked) return;
    setLocations((old) => {
      const next = [...old];
      for (const path of picked)
        if (!next.some((l) => l.path === path)) next.push({ path, label: lastSegment(path), kind: 'folder' });
      return next;
    });
    setChosen((old) => [...old.filter((p) => !picked.includes(p)), ...picked.filter((p, i) => picked.indexOf(p) === i)]);
  };

  const removeFolder = (path: string) => {
    setLocations((old) => old.filter((l) => l.path !== path));
    setChosen((old) => old.filter((p) => p !== path));
  };

  const startScan = async () => {
    if (!chosen.length) {
      showToast(d.duplicates.noLocation);
      return;
    }
    setView('scanning');
    setProgress({ phase: 'collect', percent: 0, files: 0 });
    const token = ++dupScanSeq;
    let reply: DupGroup[] | null = null;
    try {
      reply = (await api.dupScan({
        paths: chosen,
        minSize: settings.dupMinSize,
        types: scanTypes(kinds),
        skipSystem,
      })) as DupGroup[];
    } catch {
      reply = null;
    }
    if (dupScanSeq !== token) return;
    if (!reply) {
      setView('setup');
      showToast(d.common.failed);
      return;
    }
    setGroups(reply);
    setStale(false);
    setBinless(new Set());
    readBinless(reply);
    setShown(DUP_PAGE_SIZE);
    setSelected(new Set());
    setView('results');
  };

  const stopScan = () => {
    dupScanSeq += 1;
    api.dupCancel().catch(() => {});
    setView('setup');
  };

  const askDelete = async () => {
    const paths = [...selected];
    let without: string[] = [];
    try {
      without = (await api.dupNoRecycle(paths)) as string[];
    } catch {
      without = [];
    }
    setNoRecycle(Array.isArray(without) ? without : []);
  };

  const doDelete = async () => {
    setDeleting(true);
    const sent = [...selected];
    try {
      const report = (await api.dupDelete(sent, false)) as DeleteReport;
      setGroups((old) => afterDelete(old, sent, report));
      if (report.changed?.length) setStale(true);
      setSelected(new Set());
      showToast(deletionText(d, report));
    } catch {
      showToast(d.common.failed);
    }
    setDeleting(false);
  };

  const total = reclaimable(groups);
  const chosenSize = selectedSize(groups, selected);
  const rendered = groups.slice(0, shown);
  const iconPaths = rendered.filter((g) => g.kind !== 'image').map((g) => g.files[0].path);
  const icons = watchFileIcons(iconPaths);

  let body;
  if (view === 'setup') {
    body = (
      <>
        <div class="page-body dup-setup">
          <div class="section-label">{d.duplicates.locations}</div>
          <div class="loc-grid">
            {locations.map((l) => (
              <CheckRow
                key={l.path}
                class={`loc${chosen.includes(l.path) ? ' on' : ''}`}
                data-testid="dup-location"
                data-kind={l.kind}
                data-path={l.path}
                main="loc-main"
                on={chosen.includes(l.path)}
                onToggle={() => toggleLocation(l.path)}
                beside={
                  l.kind === 'folder' && (
                    <button
                      type="button"
                      class="loc-remove"
                      data-testid="dup-location-remove"
                      aria-label={fillText(EXTRA[lang].dupRemoveFolder, { name: l.label })}
                      onClick={() => removeFolder(l.path)}
                    >
                      <X size={14} />
                    </button>
                  )
                }
              >
                <span class={`tile ${l.kind === 'home' ? 'violet' : l.kind === 'drive' ? 'blue' : 'orange'}`}>
                  {l.kind === 'home' ? <House size={18} /> : l.kind === 'drive' ? <HardDrive size={18} /> : <FolderOpen size={18} />}
                </span>
                <div class="loc-text">
                  <b class="ltr">{l.drive && l.drive.label ? `${l.label} (${l.drive.label})` : l.label}</b>
                  <span class="ltr sub">
                    {l.drive ? `${formatSize(l.drive.free)} / ${formatSize(l.drive.total)}` : l.path}
                  </span>
                  {l.drive && l.drive.paths?.length > 0 && (
                    <span class="sub paths" data-testid="dup-location-paths">
                      {otherPathsText(d, l.drive)}
                    </span>
                  )}
                  {l.drive && <Bar thin value={l.drive.total ? 1 - l.drive.free / l.drive.total : 0} />}
                </div>
              </CheckRow>
            ))}
            <div class="loc add" data-testid="dup-add-folder" role="button" {...pressable(addFolders, { enter: true })} onClick={addFolders}>
              <FolderPlus size={20} />
              <span>{d.duplicates.addFolder}</span>
            </div>
          </div>
          <div class="section-label" id="dup-kinds">
            {d.duplicates.fileTypes}
          </div>
          <div class="chips" role="group" aria-labelledby="dup-kinds">
            {DUP_TYPES.map((k) => (
              <button
                type="button"
                key={k}
                class={`chip${kinds.includes(k) ? ' on' : ''}`}
                aria-pressed={kinds.includes(k)}
                data-testid="dup-kind"
                data-kind={k}
                onClick={() => setKinds((old) => toggleKind(old, k))}
              >
                {d.duplicates.types[k]}
              </button>
            ))}
          </div>
          <div class="card dup-option">
            <div>
              <b id="dup-skip-system">{d.duplicates.skipSystem}</b>
              <div class="sub" data-testid="dup-min-size">{fillText(d.duplicates.minSize, { size: formatSize(settings.dupMinSize) })}</div>
            </div>
            <Toggle on={skipSystem} onChange={setSkipSystem} labelledBy="dup-skip-system" />
          </div>
        </div>
        <div class="dup-start">
          <button
            type="button"
            class="btn primary big"
            data-testid="dup-start"
            disabled={!chosen.length}
            onClick={startScan}
          >
            <Search size={18} />
            {d.common.startScan}
          </button>
        </div>
      </>
    );
  } else if (view === 'scanning') {
    const collecting = progress.phase === 'collect';
    const percent = Number.isFinite(progress.percent) ? (progress.percent as number) : 0;
    body = (
      <div class="page-body">
        <div class="scanning" data-testid="dup-scanning">
          <Ring value={collecting ? 0.05 : percent} size={168} stroke={12} color="#f97316">
            {collecting ? <Search size={44} color="#f97316" /> : <b class="ring-pct">{Math.round(percent * 100)}%</b>}
          </Ring>
          <div class="dup-phase">
            {collecting ? fillText(d.duplicates.collecting, { n: formatCount(progress.files) }) : d.duplicates.comparing}
          </div>
          <div class="dup-bar">
            <Bar thin indeterminate={collecting} value={collecting ? undefined : percent} />
          </div>
          <button type="button" class="btn outline" data-testid="dup-stop" onClick={stopScan}>
            {d.common.stop}
          </button>
        </div>
      </div>
    );
  } else {
    body = (
      <div class="page-body flush">
        <div class="result-head dup-results" data-testid="dup-results">
          <span class="tile orange lg">
            <Copy size={20} />
          </span>
          <div class="dup-sum">
            <div class="dup-total" data-testid="dup-total">
              {formatSize(total)}
            </div>
            <div class="sub" data-testid="dup-summary">
              {countText(d, 'duplicates.summary', groups.length, { groups: formatCount(groups.length), size: formatSize(total) })}
            </div>
          </div>
          <div class="actions">
            <Select
              small
              value=""
              label={d.duplicates.smartSelect}
              options={[
                { value: '', label: d.duplicates.smartSelect },
                { value: 'newest', label: d.duplicates.keepNewest },
                { value: 'oldest', label: d.duplicates.keepOldest },
                { value: 'none', label: d.duplicates.clearSel },
              ]}
              onChange={(v) => setSelected(smartSelect(groups, String(v)))}
            />
            <button
              type="button"
              class="btn ghost"
              data-testid="dup-back"
              onClick={() => {
                setView('setup');
                setGroups([]);
              }}
            >
              {d.common.back}
            </button>
            <button
              type="button"
              class="btn danger"
              data-testid="dup-delete"
              data-focus-to=".dup-results + .result-list"
              disabled={!selected.size || deleting}
              onClick={askDelete}
            >
              {fillText(d.duplicates.deleteSelected, { n: selected.size })}
            </button>
          </div>
        </div>
        <div class="result-list">
          {stale && (
            <div class="banner" data-testid="dup-stale" role="status">
              <TriangleAlert size={16} />
              <span>{EXTRA[languageOf(d)].dupStale}</span>
              <button type="button" class="btn outline sm" data-testid="dup-rescan" onClick={startScan}>
                {d.common.rescan}
              </button>
            </div>
          )}
          {groups.length ? (
            <div class="banner blue" data-testid="dup-banner">
              <Info size={16} />
              <span data-testid="dup-banner-text">{bannerText(d, selected, binless)}</span>
              {selected.size > 0 && <b class="dup-selected-size" data-testid="dup-selected-size">{formatSize(chosenSize)}</b>}
            </div>
          ) : (
            <div class="dup-none" data-testid="dup-none">{d.duplicates.none}</div>
          )}
          {rendered.map((g) => (
            <div class="card dup-group" key={g.id} data-testid="dup-group" data-group={g.id}>
              <div class="dup-head">
                <span class="thumb">
                  {g.kind === 'image' ? (
                    <ImageThumb path={g.files[0].path} name={g.files[0].name} />
                  ) : (
                    <AppIcon size={36} name={g.files[0].name} src={icons[g.files[0].path]} />
                  )}
                </span>
                <div>
                  <b dir="auto" data-testid="dup-group-name">
                    {g.files[0].name}
                  </b>
                  <div class="sub" data-testid="dup-group-info">
                    <span class="ltr">{formatSize(g.size)}</span> · {countText(d, 'duplicates.copies', g.files.length)} ·{' '}
                    {d.duplicates.types[g.kind as DupType] ?? g.kind}
                  </div>
                </div>
              </div>
              {g.files.map((f) => {
                const toggle = () => {
                  const next = toggleFile(g, selected, f.path);
                  if (next) setSelected(next);
                  else showToast(d.duplicates.keepOne);
                };
                return (
                  <CheckRow
                    class="dup-file"
                    key={f.path}
                    data-testid="dup-file"
                    data-path={f.path}
                    main="dup-file-main"
                    on={selected.has(f.path)}
                    onToggle={toggle}
                    beside={
                      <button
                        type="button"
                        class="icon-btn"
                        data-testid="dup-reveal"
                        title={d.duplicates.openLocation}
                        aria-label={d.duplicates.openLocation}
                        onClick={() => revealItem(d, f.path)}
                      >
                        <FolderOpen size={16} />
                      </button>
                    }
                  >
                    <span class="path ltr" title={f.path}>
                      {f.path}
                    </span>
                    <span class="date" dir="auto">
                      {formatDate(f.modified, lang)}
                    </span>
                  </CheckRow>
                );
              })}
            </div>
          ))}
          {groups.length > shown && (
            <button type="button" class="btn outline dup-more" data-testid="dup-more" onClick={() => setShown(shown + DUP_PAGE_SIZE)}>
              {fillText(d.common.andMore, { n: formatCount(groups.length - shown) })}
            </button>
          )}
        </div>
      </div>
    );
  }

  return (
    <section class="page" data-page="duplicates">
      <div class="page-head">
        <h1>{d.duplicates.title}</h1>
        <span class="sub">{d.duplicates.subtitle}</span>
      </div>
      {body}
      {noRecycle !== null && (
        <ConfirmDialog
          danger
          title={countText(d, 'confirm.dupTitle', selected.size, { n: String(selected.size) })}
          body={deletionBody(d, groups, selected, noRecycle)}
          warnings={
            noRecycle.length > 0
              ? [countText(d, 'confirm.noRecycle', noRecycle.length, { n: String(noRecycle.length) })]
              : []
          }
          confirmLabel={fillText(d.duplicates.deleteSelected, { n: selected.size })}
          cancelLabel={d.common.cancel}
          onConfirm={doDelete}
          onClose={() => setNoRecycle(null)}
        />
      )}
    </section>
  );
}

function ImageThumb({ path, name }: { path: string; name: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return <AppIcon size={36} name={name} />;
  return <img src={convertFileSrc(path)} loading="lazy" alt="" width={40} height={40} onError={() => setFailed(true)} />;
}
