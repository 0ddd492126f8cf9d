import { useEffect, useId, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Activity, Briefcase, Gauge, Globe, MemoryStick, Power, RefreshCw, Trash2 } from 'lucide-preact';
import { api } from '../../lib/api';
import type { PowerState, Settings } from '../../lib/types';
import { fillText, formatCountdown, formatSize } from '../../lib/format';
import { EXTRA } from '../../i18n/extra';
import { languageOf } from '../../lib/plural';
import { useI18n } from '../../i18n/context';
import { Toggle } from '../../components/controls';
import { ConfirmDialog } from '../../components/Modal';
import { useFocusLayer } from '../../components/focus';
import { switchNetworkWidget } from '../../components/hostFacilities';
import type { UpdateSettings } from '../types';
import { PowerDialog } from './PowerDialog';
import { SpeedTestDialog } from './SpeedTestDialog';
import { emptyingText, type ToolMessage } from './logic';

type ToolKey = 'net' | 'shutdown' | 'memory' | 'recycle' | 'speed' | 'dns';

const TOOLS: ReadonlyArray<{ key: ToolKey; tone: string; icon: typeof Power; texts: 'netWidget' | 'shutdown' | 'memory' | 'recycle' | 'speed' | 'dns' }> = [
  { key: 'net', tone: 'orange', icon: Activity, texts: 'netWidget' },
  { key: 'shutdown', tone: 'red', icon: Power, texts: 'shutdown' },
  { key: 'memory', tone: 'green', icon: MemoryStick, texts: 'memory' },
  { key: 'recycle', tone: 'blue', icon: Trash2, texts: 'recycle' },
  { key: 'speed', tone: 'indigo', icon: Gauge, texts: 'speed' },
  { key: 'dns', tone: 'violet', icon: Globe, texts: 'dns' },
];

export function ToolboxPopover({ settings, update, onClose }: { settings: Settings; update: UpdateSettings; onClose: () => void }) {
  const { d } = useI18n();
  const t = d.toolbox;
  const ref = useRef<HTMLDivElement>(null);
  const [recycleSize, setRecycleSize] = useState(0);
  const [messages, setMessages] = useState<Partial<Record<ToolKey, ToolMessage>>>({});
  const [busy, setBusy] = useState<ToolKey | ''>('');
  const [powerOpen, setPowerOpen] = useState(false);
  const [speedOpen, setSpeedOpen] = useState(false);
  const [recycleConfirmOpen, setRecycleConfirmOpen] = useState(false);
  // A scheduled shutdown stays in sight after its dialog closes.
  const [power, setPower] = useState<PowerState>({ at: 0, action: '' });
  const [now, setNow] = useState(Date.now());
  const x = EXTRA[languageOf(d)];
  const titles = useId();
  // Its controls follow the Toolbox button; it takes the focus and Escape gives it back.
  useFocusLayer(ref, onClose);

  const readPower = () =>
    api.powerState().then(
      (state) => {
        setPower(state);
        setNow(Date.now());
      },
      () => {},
    );
  const powerPending = power.at > now;
  useEffect(() => {
    if (!powerPending) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [powerPending]);

  useEffect(() => {
    readPower();
    api.recycleInfo().then(([bytes]) => setRecycleSize(bytes), () => {});
  }, []);

  // A press or the focus outside it, its button and its dialogs closes it. Watched from the
  // moment it is in the page, not after the next paint: a quick Tab past its last control
  // already leaves it.
  const close = useRef(onClose);
  close.current = onClose;
  useLayoutEffect(() => {
    const onOutside = (e: Event) => {
      const target = e.target as HTMLElement;
      if (ref.current?.contains(target) || target.closest('.tb-tool') || target.closest('.overlay')) return;
      close.current();
    };
    document.addEventListener('mousedown', onOutside);
    document.addEventListener('focusin', onOutside);
    return () => {
      document.removeEventListener('mousedown', onOutside);
      document.removeEventListener('focusin', onOutside);
    };
  }, []);

  const run = async (key: ToolKey, job: () => Promise<ToolMessage>) => {
    setBusy(key);
    let message: ToolMessage;
    try {
      message = await job();
    } catch {
      message = { text: d.common.failed, tone: 'error' };
    }
    setMessages((m) => ({ ...m, [key]: message }));
    setBusy('');
  };

  const outline = (key: ToolKey, label: string, onClick: () => void, disabled = false) => (
    <button type="button" class="btn outline sm" data-tool={key} disabled={disabled} onClick={onClick}>
      {busy === key && key === 'memory' && <RefreshCw size={14} class="spin" />}
      {label}
    </button>
  );

  const action = (key: ToolKey) => {
    switch (key) {
      case 'net':
        // A browser cannot show the desktop widget: say so instead of a switch that does nothing.
        return (
          <Toggle
            on={settings.networkWidget}
            onChange={(on) => switchNetworkWidget(d, on, update, (text) => setMessages((m) => ({ ...m, net: { text, tone: 'none' } })))}
            labelledBy={`${titles}-${key}`}
          />
        );
      case 'shutdown':
        return outline(key, t.open, () => setPowerOpen(true));
      case 'memory':
        return outline(
          key,
          t.run,
          () =>
            run('memory', async () => {
              const released = await api.memoryBoost();
              return released > 0
                ? { text: fillText(t.memFreed, { size: formatSize(released) }), tone: 'ok' }
                : { text: x.memNone, tone: 'none' };
            }),
          busy === 'memory',
        );
      case 'recycle':
        return outline(key, t.run, () => setRecycleConfirmOpen(true), busy === 'recycle' || recycleSize === 0);
      case 'speed':
        return outline(key, t.open, () => setSpeedOpen(true));
      case 'dns':
        return outline(key, t.run, () => run('dns', async () => ((await api.flushDns()) ? { text: t.dnsDone, tone: 'ok' } : { text: d.common.failed, tone: 'error' })), busy === 'dns');
    }
  };

  return (
    <div class="popover fade-in" ref={ref} data-testid="toolbox">
      <div class="p-head">
        <Briefcase size={18} color="#2563eb" />
        <span>{t.title}</span>
      </div>
      {TOOLS.map(({ key, tone, icon: Icon, texts }) => {
        const [title, desc] = t[texts];
        return (
          <div class="tool-row" key={key} data-row={key}>
            <span class={`tile ${tone}`}>
              <Icon size={18} />
            </span>
            <div class="tool-text">
              <div class="tool-title" id={`${titles}-${key}`}>
                {title}
              </div>
              <div class="tool-desc">{key === 'recycle' ? fillText(desc, { size: formatSize(recycleSize) }) : desc}</div>
              {key === 'shutdown' && powerPending && (
                <div class="msg" data-testid="power-pending-row">
                  {fillText(d.shutdown.pending, {
                    action: (d.shutdown.actions as Record<string, string>)[power.action] ?? power.action,
                    time: formatCountdown(power.at - now),
                  })}
                </div>
              )}
              {messages[key] && (
                <div class={`msg ${messages[key]!.tone}`} data-testid={`msg-${key}`}>
                  {messages[key]!.text.split('\n').map((line, i) => (
                    <div key={i}>{line}</div>
                  ))}
                </div>
              )}
            </div>
            {action(key)}
          </div>
        );
      })}
      {powerOpen && (
        <PowerDialog
          onClose={() => {
            setPowerOpen(false);
            readPower();
          }}
        />
      )}
      {speedOpen && <SpeedTestDialog onClose={() => setSpeedOpen(false)} />}
      {recycleConfirmOpen && (
        <ConfirmDialog
          danger
          title={d.confirm.recycleTitle}
          body={fillText(d.confirm.recycleBody, { size: formatSize(recycleSize) })}
          confirmLabel={t.recycle[0]}
          cancelLabel={d.common.cancel}
          onConfirm={() => {
            setRecycleConfirmOpen(false);
            run('recycle', async () => {
              const report = await api.emptyRecycle();
              const [bytes] = await api.recycleInfo();
              setRecycleSize(bytes);
              return emptyingText(d, report);
            });
          }}
          onClose={() => setRecycleConfirmOpen(false)}
        />
      )}
    </div>
  );
}
