import { useEffect, useState } from 'preact/hooks';
import { Activity, BookCheck, Download, FileSearch, FolderOutput, Globe, Info, Power, RefreshCw, RotateCw, X } from 'lucide-preact';
import type { ComponentChildren } from 'preact';
import { api } from '../../lib/api';
import type { AppInfo } from '../../lib/types';
import { fillText } from '../../lib/format';
import { countText } from '../../lib/plural';
import { checkForUpdate, installUpdate } from '../../lib/updater';
import { LANGUAGES } from '../../i18n';
import { EXTRA, type ExtraTexts } from '../../i18n/extra';
import { useI18n } from '../../i18n/context';
import { Select, Toggle } from '../../components/controls';
import { switchNetworkWidget } from '../../components/hostFacilities';
import type { PageProps } from '../types';
import {
  DUP_MIN_SIZES, MIGRATE_MIN_SIZES, checkFailedText, foundStatus, installFailedStatus, rulesFailedText, thresholdOptions,
  type UpdateStatus,
} from './logic';
import './settings.css';

// The text that says why Launch on Startup cannot be turned on.
const STARTUP_BLOCKED = {
  otherAccount: 'startupOtherAccount',
  unknownUser: 'startupUnknownUser',
  unsafeFolder: 'startupUnsafeFolder',
  cannotProtect: 'startupCannotProtect',
} as const satisfies Record<NonNullable<AppInfo['startupBlocked']>, keyof ExtraTexts>;

// The row's title names the switch or drop-down of the row.
const titleId = (row: string) => `settings-${row}-title`;

function Row({ tile, icon, label, sub, id, children }: {
  tile: string;
  icon: ComponentChildren;
  label: ComponentChildren;
  sub?: ComponentChildren;
  id: string;
  children?: ComponentChildren;
}) {
  return (
    <div class="row" data-testid={`settings-${id}`}>
      <span class={`tile ${tile}`}>{icon}</span>
      <div class="row-txt">
        <div class="t" id={titleId(id)}>
          {label}
        </div>
        {sub}
      </div>
      {children && <div class="row-ctl">{children}</div>}
    </div>
  );
}

export function SettingsPage({ settings, update }: PageProps) {
  const { d, lang } = useI18n();
  const t = d.settings;
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [checking, setChecking] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const [rules, setRules] = useState<{ text: string; ok: boolean } | null>(null);
  const [rulesBusy, setRulesBusy] = useState(false);
  const [widgetNote, setWidgetNote] = useState('');

  // Asked again after the startup switch changes: a switch that stayed off is explained.
  useEffect(() => {
    let live = true;
    api.appInfo().then((i) => live && setInfo(i), () => {});
    return () => {
      live = false;
    };
  }, [settings.launchStartup]);

  const check = async () => {
    setChecking(true);
    try {
      const found = await checkForUpdate();
      setStatus(foundStatus(d, found, lang, info?.version ?? ''));
    } catch (e) {
      setStatus({ text: checkFailedText(d, e), ok: false, update: null });
    }
    setChecking(false);
  };

  const install = async () => {
    if (!status?.update) return;
    setProgress(0);
    try {
      await installUpdate(status.update, setProgress);
    } catch (e) {
      setStatus(installFailedStatus(d, e));
      setProgress(null);
    }
  };

  const updateRules = async () => {
    setRulesBusy(true);
    try {
      const version = await api.updateRules();
      setRules({ text: fillText(t.rulesUpdated, { v: version }), ok: true });
    } catch (e) {
      setRules({ text: rulesFailedText(d, e), ok: false });
    }
    setRulesBusy(false);
  };

  const statusLine =
    progress !== null
      ? { text: fillText(t.installing, { p: Math.round(progress * 100) }), ok: true }
      : status;
  const found = status?.update ?? null;

  return (
    <section class="page settings-page" data-page="settings">
      <div class="page-head">
        <h1>{t.title}</h1>
      </div>
      <div class="page-body">
        <div class="section-label">{t.general}</div>
        <div class="card">
          <Row id="language" tile="indigo" icon={<Globe size={18} />} label={t.language}>
            <Select
              width={270}
              labelledBy={titleId('language')}
              value={settings.language}
              options={LANGUAGES.map((l) => ({ value: l.code, label: l.label }))}
              onChange={(v) => update({ language: String(v) })}
            />
          </Row>
          <Row
            id="close"
            tile="red"
            icon={<X size={18} />}
            label={t.closeAction}
            sub={
              info?.trayShown === false && (
                <div class="s" data-testid="close-no-tray">
                  {EXTRA[lang].trayMissing}
                </div>
              )
            }
          >
            <Select
              width={330}
              labelledBy={titleId('close')}
              value={settings.closeAction}
              options={[
                { value: 'tray', label: t.closeTray },
                { value: 'exit', label: t.closeExit },
              ]}
              onChange={(v) => update({ closeAction: String(v) })}
            />
          </Row>
          <Row
            id="startup"
            tile="green"
            icon={<Power size={18} />}
            label={t.startup}
            sub={
              <>
                <div class="s">{t.startupDesc}</div>
                {info?.startupBlocked && !settings.launchStartup && (
                  <div class="note err" data-testid="startup-blocked">
                    {EXTRA[lang][STARTUP_BLOCKED[info.startupBlocked]]}
                  </div>
                )}
              </>
            }
          >
            <Toggle on={settings.launchStartup} onChange={(on) => update({ launchStartup: on })} labelledBy={titleId('startup')} />
          </Row>
          <Row
            id="updates"
            tile="blue"
            icon={<RefreshCw size={18} />}
            label={t.updates}
            sub={
              statusLine && (
                <div class={`note ${statusLine.ok ? 'ok' : 'err'}`} data-testid="update-status">
                  {statusLine.text}
                </div>
              )
            }
          >
            {found ? (
              <button type="button" class="btn primary upd-btn" disabled={progress !== null} onClick={install}>
                {progress !== null ? <RotateCw size={16} class="spin" /> : <Download size={16} />}
                {t.install}
              </button>
            ) : (
              <button type="button" class="btn outline upd-btn" disabled={checking} onClick={check}>
                {checking && <RotateCw size={16} class="spin" />}
                {t.checkNow}
              </button>
            )}
            <span class="vsep" />
            <span class="auto-label" id="settings-auto-update">
              {t.auto}
            </span>
            <Toggle
              on={settings.autoUpdate}
              onChange={(on) => update({ autoUpdate: on })}
              labelledBy={`${titleId('updates')} settings-auto-update`}
            />
          </Row>
        </div>

        <div class="section-label as-written">{t.duplicates}</div>
        <div class="card">
          <Row
            id="dup-min"
            tile="green"
            icon={<FileSearch size={18} />}
            label={t.minSize}
            sub={<div class="s">{t.minSizeDesc}</div>}
          >
            <Select
              width={210}
              labelledBy={titleId('dup-min')}
              value={settings.dupMinSize}
              options={thresholdOptions(DUP_MIN_SIZES)}
              onChange={(v) => update({ dupMinSize: Number(v) })}
            />
          </Row>
        </div>

        <div class="section-label">{t.widget}</div>
        <div class="card">
          <Row
            id="widget"
            tile="orange"
            icon={<Activity size={18} />}
            label={t.netSpeed}
            sub={widgetNote && <div class="s" data-testid="settings-widget-note">{widgetNote}</div>}
          >
            <Toggle
              on={settings.networkWidget}
              onChange={(on) => switchNetworkWidget(d, on, update, setWidgetNote)}
              labelledBy={titleId('widget')}
            />
          </Row>
        </div>

        <div class="section-label">{t.cleaning}</div>
        <div class="card">
          <Row
            id="rules"
            tile="violet"
            icon={<BookCheck size={18} />}
            label={t.rules}
            sub={
              <>
                <div class="s rules-line">
                  <span class="ltr" data-testid="rules-line">
                    {info ? countText(d, 'settings.rulesDesc', info.rulesCount, { v: info.rulesVersion }) : ''}
                  </span>
                </div>
                {rules && (
                  <div class={`note ${rules.ok ? 'ok' : 'err'}`} data-testid="rules-outcome">
                    {rules.text}
                  </div>
                )}
              </>
            }
          >
            <button type="button" class="btn outline" disabled={rulesBusy} onClick={updateRules}>
              {rulesBusy && <RotateCw size={16} class="spin" />}
              {t.updateRules}
            </button>
          </Row>
          <Row id="migrate-min" tile="blue" icon={<FolderOutput size={18} />} label={t.migrateMin}>
            <Select
              width={210}
              labelledBy={titleId('migrate-min')}
              value={settings.migrateMinSize}
              options={thresholdOptions(MIGRATE_MIN_SIZES)}
              onChange={(v) => update({ migrateMinSize: Number(v) })}
            />
          </Row>
        </div>

        <div class="section-label">{t.about}</div>
        <div class="card">
          <Row
            id="about"
            tile="gray"
            icon={<Info size={18} />}
            label={
              <span class="ltr" data-testid="program-line">
                {d.app.name} · {t.version} {info?.version ?? ''}
              </span>
            }
            sub={<div class="s">{t.credits}</div>}
          />
        </div>
      </div>
    </section>
  );
}
