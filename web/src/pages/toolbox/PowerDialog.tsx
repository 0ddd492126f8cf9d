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

// A field of chips, the chosen one pressed; its label names the group. `data` names the
// attribute (data-action, data-minutes) that carries each chip's value.
function ChipField<T extends string | number>({
  label,
  data,
  values,
  value,
  text,
  onChoose,
}: {
  label: string;
  data: string;
  values: readonly T[];
  value: T;
  text: (v: T) => string;
  onChoose: (v: T) => void;
}) {
  const labelId = useId();
  return (
    <div class="field">
      <label id={labelId}>{label}</label>
      <div class="chips" role="group" aria-labelledby={labelId}>
        {values.map((v) => (
          <button
            type="button"
            key={v}
            {...{ [`data-${data}`]: v }}
            class={`chip${value === v ? ' on' : ''}`}
            aria-pressed={value === v}
            onClick={() => onChoose(v)}
          >
            {text(v)}
          </button>
        ))}
      </div>
    </div>
  );
}

export function PowerDialog({ onClose }: { onClose: () => void }) {
  const { d } = useI18n();
  const t = d.shutdown;
  const [state, setState] = useState<PowerState>({ at: 0, action: '' });
  const [action, setAction] = useState<PowerAction>('shutdown');
  const [minutes, setMinutes] = useState(30);
  const [now, setNow] = useState(Date.now());
  const minutesId = useId();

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
          <ChipField label={t.action} data="action" values={ACTIONS} value={action} text={actionText} onChoose={setAction} />
          <ChipField
            label={t.after}
            data="minutes"
            values={PRESETS}
            value={minutes}
            text={(m) => countText(d, 'common.minutes', m)}
            onChoose={setMinutes}
          />
          <div class="field">
            <label for={minutesId}>{t.custom}</label>
            <input
              id={minutesId}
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
