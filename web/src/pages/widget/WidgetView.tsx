import { useEffect, useRef, useState } from 'preact/hooks';
import { ArrowDown, ArrowUp } from 'lucide-preact';
import logo from '../../assets/logo.png';
import { currentWindow, hostKind, popupMenu } from '../../host';
import { api, subscribe } from '../../lib/api';
import { formatRate } from '../../lib/format';
import { DICTIONARIES, resolveLanguage, type LangCode } from '../../i18n';
import { debouncedSaver } from './logic';

const SAMPLE_MS = 1000;

// The widget window: live download and upload rates on a small panel that can be dragged
// anywhere; it keeps left to right in every language.
export function WidgetView() {
  const [rates, setRates] = useState({ down: 0, up: 0 });
  const lang = useRef<LangCode>('en');

  useEffect(() => {
    document.documentElement.classList.add('widget');
    // A browser tab cannot be see-through: its page takes the panel's colour, so the rounded
    // corners show no white squares.
    if (hostKind() === 'serve') document.documentElement.classList.add('in-browser');
    const readLanguage = () =>
      api.getSettings().then(
        (s) => {
          lang.current = resolveLanguage(s.language);
        },
        () => {},
      );
    readLanguage();
    const stopSettings = subscribe('settings-changed', readLanguage);
    const sample = () =>
      api.live().then(
        (l) => setRates({ down: l.down, up: l.up }),
        () => {},
      );
    sample();
    const timer = setInterval(sample, SAMPLE_MS);
    const saver = debouncedSaver((x, y) => {
      api.saveWidgetPos(x, y).catch(() => {});
    });
    let stopMoved: (() => void) | null = null;
    let unmounted = false;
    currentWindow
      .onMoved((pos) => {
        currentWindow.scaleFactor().then(
          (scale) => saver.moved(pos.x, pos.y, scale),
          () => {},
        );
      })
      .then(
        (stop) => {
          if (unmounted) stop();
          else stopMoved = stop;
        },
        () => {},
      );
    return () => {
      unmounted = true;
      stopSettings();
      clearInterval(timer);
      saver.stop();
      stopMoved?.();
    };
  }, []);

  const onMenu = (e: MouseEvent) => {
    e.preventDefault();
    const texts = DICTIONARIES[lang.current].widget;
    popupMenu(
      [
        { id: 'open', text: texts.open, action: () => api.showMain().catch(() => {}) },
        { id: 'hide', text: texts.hide, action: () => api.setWidgetVisible(false).catch(() => {}) },
      ],
      { x: e.clientX, y: e.clientY },
    ).catch(() => {});
  };

  return (
    <div
      class="wdg"
      dir="ltr"
      data-testid="widget"
      onMouseDown={(e) => {
        if (e.button === 0) currentWindow.startDragging().catch(() => {});
      }}
      onDblClick={() => api.showMain().catch(() => {})}
      onContextMenu={onMenu}
    >
      <img src={logo} alt="" width={26} height={26} />
      <div class="rates">
        <div class="d">
          <ArrowDown size={12} strokeWidth={3} />
          <span class="val" data-testid="widget-down">
            {formatRate(rates.down)}
          </span>
        </div>
        <div class="u">
          <ArrowUp size={12} strokeWidth={3} />
          <span class="val" data-testid="widget-up">
            {formatRate(rates.up)}
          </span>
        </div>
      </div>
    </div>
  );
}
