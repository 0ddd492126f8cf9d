import { useEffect, useId, useState } from 'preact/hooks';
import { Clock } from 'lucide-preact';
import { api } from '../../lib/api';
import type { PowerAction, PowerState } from '../../lib/types';
import { fillText, formatCountdown } from '../../lib/format';
import { countText } from '../../lib/plural';
import { useI18n } from '../../i18n/context';
import { Modal } from '../../components/Modal';
import { showToast } from '../../components/toast';
import { clampMinutes } from './logic';

const ACTIONS: PowerAction[] = ['shutdown', 'restart', 'sleep', 'hibernate'];
const PRESETS = [15, 30, 60, 120];

export function PowerDialog({ onClose }: { onClose: () => void }) {
  const { d } = useI18n();
  const t = d.shutdown;
  const [state, setState] = useState<PowerState>({ at: 0, action: '' });
  const [action, setAction] = useState<PowerAction>('shutdown');
  const [minutes, setMinutes] = useState(30);
  const [now, setNow] = useState(Date.now());
  // Each field's label names its chips (a group of them) or its box.
  const ids = useId();

  useEffect(() => {
    api.powerState().then(setState, () => {});
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);

  const pending = state.at > now;
  const failed = () => showToast(d.common.failed);
  const schedule = () =>
    api.powerSchedule(action, minutes).then((s) => {
      setState(s);
      setNow(Date.now());
    }, failed);
  const cancel = () =>
    api.powerCancel().then((s) => {
      setState(s);
      setNow(Date.now());
    }, failed);
  const actionText = (a: string) => (t.actions as Record<string, string>)[a] ?? a;
  const remaining = formatCountdown(state.at - now);

  return (
    <Modal
      title={t.title}
      onClose={onClose}
      icon={
        <span class="tile red">
          <Clock size={18} />
        </span>
      }
      footer={
        pending ? (
          <button type="button" class="btn outline" data-testid="power-cancel" onClick={cancel}>
            {t.cancelTask}
          </button>
        ) : (
          <>
            <button type="button" class="btn outline" onClick={onClose}>
              {d.common.cancel}
            </button>
            <button
              type="button"
              class="btn primary"
              data-testid="power-schedule"
              disabled={minutes < 1}
              onClick={schedule}
            >
              {t.schedule}
            </button>
          </>
        )
      }
    >
      {pending ? (
        <div class="power-pending">
          <div class="countdown ltr" data-testid="power-countdown">
            {remaining}
          </div>
          <div class="muted">{fillText(t.pending, { action: actionText(state.action), time: remaining })}</div>
        </div>
      ) : (
        <div class="power-form">
          <div class="field">
            <label id={`${ids}-action`}>{t.action}</label>
            <div class="chips" role="group" aria-labelledby={`${ids}-action`}>
              {ACTIONS.map((a) => (
                <button
                  type="button"
                  key={a}
                  data-action={a}
                  class={`chip${action === a ? ' on' : ''}`}
                  aria-pressed={action === a}
                  onClick={() => setAction(a)}
                >
                  {actionText(a)}
                </button>
              ))}
            </div>
          </div>
          <div class="field">
            <label id={`${ids}-after`}>{t.after}</label>
            <div class="chips" role="group" aria-labelledby={`${ids}-after`}>
              {PRESETS.map((m) => (
                <button
                  type="button"
                  key={m}
                  data-minutes={m}
                  class={`chip${minutes === m ? ' on' : ''}`}
                  aria-pressed={minutes === m}
                  onClick={() => setMinutes(m)}
                >
                  {countText(d, 'common.minutes', m)}
                </button>
              ))}
            </div>
          </div>
          <div class="field">
            <label for={`${ids}-minutes`}>{t.custom}</label>
            <input
              id={`${ids}-minutes`}
              class="num-input"
              type="number"
              min={1}
              max={1440}
              data-testid="power-minutes"
              value={minutes}
              onInput={(e) => {
                const v = clampMinutes((e.currentTarget as HTMLInputElement).value);
                setMinutes(v);
                (e.currentTarget as HTMLInputElement).value = String(v);
              }}
            />
          </div>
        </div>
      )}
    </Modal>
  );
}
