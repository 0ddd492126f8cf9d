import { useEffect, useRef, useState } from 'preact/hooks';
import { CloudDownload, Info, RefreshCw, ShieldAlert } from 'lucide-preact';
import { api } from '../../lib/api';
import type { WinUpdateStatus } from '../../lib/types';
import { useI18n } from '../../i18n/context';
import { Bar, Toggle } from '../../components/controls';
import { ConfirmDialog } from '../../components/Modal';
import { showToast } from '../../components/toast';
import type { PageProps } from '../types';
import { adminFailure } from '../optimizer/logic';
import './winupdate.css';

const ASSUMED_ON: WinUpdateStatus = { enabled: true, blocked: false, serviceDisabled: false };

export function WindowsUpdatePage(_props: PageProps) {
  const { d } = useI18n();
  const t = d.optimizer.wu;
  const [status, setStatus] = useState<WinUpdateStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const alive = useRef(true);

  useEffect(() => {
    api.winUpdateStatus().then(
      (reply) => alive.current && setStatus(reply),
      () => {
        if (!alive.current) return;
        setStatus(ASSUMED_ON);
        showToast(adminFailure(d.common));
      },
    );
    return () => {
      alive.current = false;
    };
  }, []);

  const apply = async (enabled: boolean) => {
    setBusy(true);
    try {
      const reply = await api.winUpdateSet(enabled);
      if (alive.current) setStatus(reply);
      showToast(enabled ? t.turnedOn : t.turnedOff);
    } catch {
      showToast(adminFailure(d.common));
    }
    if (alive.current) setBusy(false);
  };

  const enabled = status?.enabled ?? true;
  return (
    <section class="page winupdate-page" data-page="winupdate">
      <div class="page-head">
        <h1>{t.title}</h1>
        <span class="sub">{t.subtitle}</span>
      </div>
      <div class="page-body">
        {status === null ? (
          <Bar thin indeterminate />
        ) : (
          <>
            {enabled ? (
              <div class="banner blue" data-testid="wu-banner">
                <Info size={16} />
                {t.onHint}
              </div>
            ) : (
              <div class="banner" data-testid="wu-banner">
                <ShieldAlert size={16} />
                {t.offHint}
              </div>
            )}
            <div class="card wu-card">
              <div class="list-row">
                <span class={`tile wu-tile ${enabled ? 'blue' : 'orange'}`}>
                  <CloudDownload size={18} />
                </span>
                <div class="txt">
                  <div class="t" id="wu-switch-name">
                    {t.title}
                  </div>
                  <div class="s">{t.desc}</div>
                </div>
                <span class={`status${enabled ? ' run' : ''}`} data-testid="wu-status">
                  {enabled ? t.on : t.off}
                </span>
                {busy && <RefreshCw size={16} class="spin" />}
                {/* Disabled rather than replaced while busy: the focus comes back to it after. */}
                <Toggle
                  on={enabled}
                  disabled={busy}
                  onChange={(on) => (on ? apply(true) : setConfirmOpen(true))}
                  labelledBy="wu-switch-name"
                />
              </div>
            </div>
          </>
        )}
      </div>
      {confirmOpen && (
        <ConfirmDialog
          danger
          title={t.confirmTitle}
          body={t.confirmBody}
          warnings={[t.warnSecurity, t.warnStore]}
          confirmLabel={t.confirmOk}
          cancelLabel={d.common.cancel}
          onConfirm={() => apply(false)}
          onClose={() => setConfirmOpen(false)}
        />
      )}
    </section>
  );
}
