import { useEffect, useState } from 'preact/hooks';
import {
  ArrowLeftRight, ArrowRight, CircleCheck, Download, FileText, Folder, FolderOpen, FolderPlus, HardDrive, Image,
  Monitor, Music, RotateCcw, TriangleAlert, Video,
} from 'lucide-preact';
import type { ComponentType } from 'preact';
import { pickFolders, revealItem } from '../../components/hostFacilities';
import { api } from '../../lib/api';
import { fillText, formatSize, isolateLtr } from '../../lib/format';
import { useI18n } from '../../i18n/context';
import { Bar } from '../../components/controls';
import { Modal } from '../../components/Modal';
import { showToast } from '../../components/toast';
import { onMigrationEnd, runMigration, useRunningMigration } from '../../state/migration';
import type { PageProps } from '../types';
import {
  GROUP_ORDER, addCustom, applyRefresh, defaultDestination, migErrorText, migErrorTexts, moveRefusal, stepText, usableDestinations,
  type DriveInfo, type MigCandidate,
} from './logic';
import './migrator.css';

const KNOWN_FOLDER_STYLE: Record<string, { icon: ComponentType<{ size?: number }>; tone: string }> = {
  desktop: { icon: Monitor, tone: 'blue' },
  documents: { icon: FileText, tone: 'indigo' },
  downloads: { icon: Download, tone: 'green' },
  pictures: { icon: Image, tone: 'orange' },
  videos: { icon: Video, tone: 'red' },
  music: { icon: Music, tone: 'violet' },
};

function RowIcon({ row }: { row: MigCandidate }) {
  const known = row.kind === 'known' ? KNOWN_FOLDER_STYLE[row.name] : undefined;
  const Icon = known ? known.icon : Folder;
  const tone = known ? known.tone : row.kind === 'app' ? 'orange' : 'gray';
  return (
    <span class={`tile ${tone}`}>
      <Icon size={18} />
    </span>
  );
}

export function MigratorPage(_props: PageProps) {
  const { d } = useI18n();
  const t = d.migrator;
  const errors = migErrorTexts(d);
  const restoreErrors = migErrorTexts(d, true);
  const [candidates, setCandidates] = useState<MigCandidate[] | null>(null);
  const [destinations, setDestinations] = useState<DriveInfo[]>([]);
  const [destination, setDestination] = useState('');
  const [dialog, setDialog] = useState<{ row: MigCandidate; restore: boolean } | null>(null);
  // A run started on an earlier visit is still this page's run.
  const running = useRunningMigration();

  useEffect(() => {
    api.migCandidates().then(
      (rows) => setCandidates(rows as unknown as MigCandidate[]),
      () => {
        setCandidates([]);
        showToast(d.common.failed);
      },
    );
    api.drives().then(
      (rows) => {
        const usable = usableDestinations(rows as unknown as DriveInfo[]);
        setDestinations(usable);
        setDestination(defaultDestination(usable));
      },
      () => {},
    );
    // The row of a run that ends while the page is shown is read again.
    return onMigrationEnd((source) =>
      api.migCustom(source).then(
        (fresh) => setCandidates((rows) => (rows ? applyRefresh(rows, source, fresh as unknown as MigCandidate) : rows)),
        () => {},
      ),
    );
  }, []);

  const run = (row: MigCandidate, restore: boolean) => {
    setDialog(null);
    runMigration(row.path, restore ? null : destination, (error) =>
      showToast(error === null ? (restore ? t.restored : t.success) : migErrorText(error, restore ? restoreErrors : errors, d.common.failed)),
    );
  };

  const addFolder = async () => {
    const chosen = await pickFolders(d, { multiple: false });
    if (!chosen || chosen.length !== 1) return;
    const picked = chosen[0];
    try {
      const row = (await api.migCustom(picked)) as unknown as MigCandidate;
      setCandidates((rows) => addCustom(rows ?? [], picked, row));
    } catch {
      showToast(d.common.failed);
    }
  };

  const title = (row: MigCandidate) =>
    row.kind === 'known' ? (t.known as Record<string, string>)[row.name] ?? row.name : row.name;

  return (
    <section class="page migrator-page" data-page="migrator">
      <div class="page-head">
        <h1>{t.title}</h1>
        <span class="sub">{t.subtitle}</span>
        <div class="actions">
          <button type="button" class="btn outline sm" data-testid="mig-add" onClick={addFolder}>
            <FolderPlus size={15} />
            {t.addCustom}
          </button>
        </div>
      </div>
      <div class="page-body">
        <div class="section-label">{t.destination}</div>
        {destinations.length > 0 ? (
          <div class="loc-grid">
            {destinations.map((drive) => (
              <button
                type="button"
                key={drive.mount}
                class={`loc card${drive.mount === destination ? ' on' : ''}`}
                data-testid={`mig-dest-${drive.mount}`}
                onClick={() => setDestination(drive.mount)}
              >
                <span class="tile blue">
                  <HardDrive size={18} />
                </span>
                <span class="loc-txt">
                  <b>
                    <span class="ltr">{drive.mount}</span>
                    {drive.label && (
                      <>
                        {' '}
                        <bdi>{drive.label}</bdi>
                      </>
                    )}
                  </b>
                  <span class="s">
                    {fillText(d.overview.freeOf, { free: formatSize(drive.free), total: formatSize(drive.total) })}
                  </span>
                  <Bar thin value={drive.total ? 1 - drive.free / drive.total : 0} />
                </span>
                {drive.mount === destination && <CircleCheck class="loc-check" size={18} />}
              </button>
            ))}
          </div>
        ) : (
          <div class="banner" data-testid="mig-no-drive">
            <TriangleAlert size={16} />
            {t.noDrive}
          </div>
        )}
        {candidates === null && <Bar thin indeterminate />}
        {candidates &&
          GROUP_ORDER.map((kind) => {
            const rows = candidates.filter((row) => row.kind === kind);
            if (rows.length === 0) return null;
            return (
              <div class="mig-group" key={kind}>
                <div class="section-label">{t.groups[kind]}</div>
                <div class="card">
                  {rows.map((row) => {
                    const active = running?.source === row.path;
                    const moved = row.migrated && row.target;
                    const refusal = moveRefusal(row, destination, errors);
                    return (
                      <div class="list-row" key={row.id} data-testid="mig-row" data-path={row.path}>
                        <RowIcon row={row} />
                        <div class="txt">
                          <div class="t">{title(row)}</div>
                          <div class="s ltr" title={row.path}>
                            {moved ? `${row.path}  →  ${row.target}` : row.path}
                          </div>
                          {refusal && (
                            <div class="s mig-refusal" data-testid="mig-refusal">
                              {refusal}
                            </div>
                          )}
                          {active && (
                            <div class="mig-progress" data-testid="mig-progress" data-step={running!.step}>
                              {running!.step === 'copy' ? (
                                <>
                                  <Bar thin value={running!.percent} />
                                  <span class="ltr">{`${Math.round(running!.percent * 100)}%`}</span>
                                </>
                              ) : (
                                <Bar thin indeterminate />
                              )}
                              <bdi class="mig-step" data-testid="mig-step">
                                {stepText(d, running!.step, running!.file)}
                              </bdi>
                            </div>
                          )}
                        </div>
                        {row.migrated && row.target && (
                          <span class="badge ok">{fillText(t.movedTo, { path: isolateLtr(row.target.slice(0, 2)) })}</span>
                        )}
                        <span class="sz ltr">{formatSize(row.size)}</span>
                        <button
                          type="button"
                          class="btn ghost sm icon"
                          title={d.duplicates.openLocation}
                          onClick={() => revealItem(d, moved ? row.target! : row.path)}
                        >
                          <FolderOpen size={16} />
                        </button>
                        {row.migrated ? (
                          <button
                            type="button"
                            class="btn outline sm"
                            data-testid="mig-restore"
                            disabled={running !== null}
                            onClick={() => setDialog({ row, restore: true })}
                          >
                            <RotateCcw size={15} />
                            {t.restore}
                          </button>
                        ) : (
                          <button
                            type="button"
                            class="btn primary sm"
                            data-testid="mig-move"
                            disabled={running !== null || destination === '' || row.size === 0 || refusal !== null}
                            onClick={() => setDialog({ row, restore: false })}
                          >
                            <ArrowLeftRight size={15} />
                            {t.move}
                          </button>
                        )}
                      </div>
                    );
                  })}
                </div>
              </div>
            );
          })}
      </div>
      {dialog && (
        <Modal
          title={dialog.restore ? t.restore : t.tipTitle}
          icon={
            <span class={`tile ${dialog.restore ? 'blue' : 'orange'}`}>
              {dialog.restore ? <RotateCcw size={18} /> : <TriangleAlert size={18} />}
            </span>
          }
          onClose={() => setDialog(null)}
          footer={
            <>
              <button type="button" class="btn outline" onClick={() => setDialog(null)}>
                {d.common.cancel}
              </button>
              <button
                type="button"
                class="btn primary"
                data-testid="mig-confirm"
                onClick={() => run(dialog.row, dialog.restore)}
              >
                {dialog.restore ? t.restore : t.tipConfirm}
              </button>
            </>
          }
        >
          <p data-testid="mig-dialog-body">
            {dialog.restore ? fillText(t.restoreBody, { drive: isolateLtr(dialog.row.path.slice(0, 2)) }) : t.tipBody}
          </p>
          <div class="mig-card card">
            <Folder size={18} />
            <span class="mig-path ltr">{dialog.row.path}</span>
            {!dialog.restore && (
              <>
                <ArrowRight size={16} class="mig-arrow" />
                <b class="ltr">{destination}</b>
              </>
            )}
          </div>
        </Modal>
      )}
    </section>
  );
}
