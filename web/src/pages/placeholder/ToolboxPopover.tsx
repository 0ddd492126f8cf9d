import { useEffect, useRef } from 'preact/hooks';
import { useI18n } from '../../i18n/context';
import type { Settings } from '../../lib/types';
import type { UpdateSettings } from '../../shell/Root';

// The Toolbox's frame; its tools come with the Toolbox page.
export function ToolboxPopover({ onClose }: { settings: Settings; update: UpdateSettings; onClose: () => void }) {
  const { d } = useI18n();
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const t = e.target as HTMLElement;
      if (ref.current && !ref.current.contains(t) && !t.closest('.tb-tool')) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    document.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey);
    };
  }, [onClose]);
  return (
    <div class="toolbox-pop fade-in" ref={ref}>
      <div class="section-label">{d.toolbox.title}</div>
    </div>
  );
}
