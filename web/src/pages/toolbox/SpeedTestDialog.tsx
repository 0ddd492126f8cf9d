import { useEffect, useRef, useState } from 'preact/hooks';
import { Gauge } from 'lucide-preact';
import { api, subscribe } from '../../lib/api';
import type { SpeedProgress, SpeedResult } from '../../lib/types';
import { fillText } from '../../lib/format';
import { useI18n } from '../../i18n/context';
import { Ring } from '../../components/controls';
import { Modal } from '../../components/Modal';
import { formatMbps, gauge, toMbps, type SpeedLive } from './logic';

export function SpeedTestDialog({ onClose }: { onClose: () => void }) {
  const { d } = useI18n();
  const t = d.speed;
  const [running, setRunning] = useState(false);
  const [last, setLast] = useState<SpeedProgress | null>(null);
  const [live, setLive] = useState<SpeedLive>({});
  const [result, setResult] = useState<SpeedResult | null>(null);
  const [error, setError] = useState('');
  // Read synchronously by the event handler: a run's number, and the run under way (0: none).
  const runSeq = useRef(0);
  const current = useRef(0);

  useEffect(() => {
    const stop = subscribe<SpeedProgress>('speed-progress', (p) => {
      if (current.current === 0) return;
      setLast(p);
      if (p.phase === 'ping') setLive((l) => ({ ...l, ping: p.value ?? undefined }));
      else if (p.phase === 'down') setLive((l) => ({ ...l, down: p.value ?? undefined }));
      else if (p.phase === 'up') setLive((l) => ({ ...l, up: p.value ?? undefined }));
    });
    return () => {
      stop();
      if (current.current !== 0) api.speedCancel().catch(() => {});
    };
  }, []);

  const start = () => {
    const token = ++runSeq.current;
    current.current = token;
    setRunning(true);
    setResult(null);
    setError('');
    setLive({});
    setLast({ phase: 'ping', percent: 0, value: 0 });
    api.speedTest().then(
      (reply) => {
        if (current.current === token) setResult(reply);
      },
      (e) => {
        if (current.current !== token) return;
        const key = String(e instanceof Error ? e.message : e);
        setError(key in t.errors ? t.errors[key as keyof typeof t.errors] : t.errors.network);
      },
    ).finally(() => {
      if (current.current === token) {
        current.current = 0;
        setRunning(false);
      }
    });
  };

  const stopRun = () => {
    current.current = 0;
    api.speedCancel().catch(() => {});
    setRunning(false);
    setLast(null);
  };

  const g = gauge({ running, last, live, result });
  const phaseText = running
    ? t.phases[g.phase as keyof typeof t.phases]
    : result && result.server
      ? fillText(t.server, { s: result.server })
      : '';
  const ping = result ? result.pingMs : live.ping;
  const down = result ? result.down : live.down !== undefined && g.phase !== 'down' ? live.down : undefined;
  const up = result ? result.up : undefined;
  const mbps = (v: number | undefined) => (v === undefined ? '—' : formatMbps(toMbps(v)));
  const units = { '': '', ms: t.ms, Mbps: t.mbps };

  return (
    <Modal
      title={t.title}
      width={520}
      onClose={onClose}
      icon={
        <span class="tile indigo">
          <Gauge size={18} />
        </span>
      }
      footer={
        running ? (
          <button type="button" class="btn outline" data-testid="speed-stop" onClick={stopRun}>
            {t.stop}
          </button>
        ) : (
          <button type="button" class="btn primary" data-testid="speed-start" onClick={start}>
            {result || error ? t.again : t.start}
          </button>
        )
      }
    >
      <div class="speed">
        <Ring value={g.ring} size={150} stroke={11} color={g.color}>
          <div class="speed-gauge">
            <div class="speed-num ltr" data-testid="speed-gauge">
              {g.number === null ? '—' : formatMbps(g.number)}
            </div>
            <div class="speed-unit">{units[g.unit]}</div>
          </div>
        </Ring>
        <div class="phase" data-testid="speed-phase">
          {phaseText}
        </div>
        <div class="speed-cells">
          <div class={`speed-cell${running && g.phase === 'ping' ? ' on' : ''}`}>
            <div class="k">{t.ping}</div>
            <div class="v ltr" data-testid="speed-ping">
              {ping === undefined ? '—' : Math.floor(ping + 0.5)}
            </div>
            <div class="u" data-testid="speed-ping-unit">
              {t.ms}
            </div>
            {/* The jitter's line is kept while there is none, so the dialog keeps its height. */}
            <div class="jitter" data-testid="speed-jitter">
              {result && fillText(t.jitter, { n: Math.floor(result.jitterMs + 0.5), ms: t.ms })}
            </div>
          </div>
          <div class={`speed-cell${running && g.phase === 'down' ? ' on' : ''}`}>
            <div class="k">{t.download}</div>
            <div class="v ltr" data-testid="speed-down">
              {mbps(down)}
            </div>
            <div class="u">{t.mbps}</div>
          </div>
          <div class={`speed-cell${running && g.phase === 'up' ? ' on' : ''}`}>
            <div class="k">{t.upload}</div>
            <div class="v ltr" data-testid="speed-up">
              {mbps(up)}
            </div>
            <div class="u">{t.mbps}</div>
          </div>
        </div>
        {error ? (
          <div class="banner" data-testid="speed-error">
            {error}
          </div>
        ) : (
          <div class="note">{t.note}</div>
        )}
      </div>
    </Modal>
  );
}
