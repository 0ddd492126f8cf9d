import type { ComponentChildren } from 'preact';
import { createPortal } from 'preact/compat';
import { useId, useRef } from 'preact/hooks';
import { TriangleAlert, X } from 'lucide-preact';
import { useI18n } from '../i18n/context';
import { useFocusLayer } from './focus';

export function Modal({
  title,
  icon,
  children,
  footer,
  onClose,
  width,
}: {
  title: ComponentChildren;
  icon?: ComponentChildren;
  children?: ComponentChildren;
  footer?: ComponentChildren;
  onClose: () => void;
  width?: number;
}) {
  const { d } = useI18n();
  const box = useRef<HTMLDivElement>(null);
  const titleId = useId();
  // The focus starts on the body's first control, else the footer's first (Cancel where there is
  // one, so Enter never confirms unseen), never on the close cross.
  useFocusLayer(box, onClose, {
    trap: true,
    initial: () => {
      const first = (part: string) => box.current?.querySelector<HTMLElement>(`${part} :is(button:not([disabled]), [href], input, [tabindex="0"])`);
      return first('.modal-body') ?? first('.modal-foot');
    },
  });
  // Drawn on the document's body: an animated (transformed) ancestor such as the Toolbox's popover
  // would otherwise be the fixed overlay's containing block, and the dialog would dim only that box.
  return createPortal(
    <div
      class="overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div class="modal" role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1} ref={box} style={width ? { width: `${width}px` } : undefined}>
        <div class="modal-head">
          {icon}
          <div class="modal-title" id={titleId}>
            <bdi>{title}</bdi>
          </div>
          <button type="button" class="modal-x" aria-label={d.common.close} onClick={onClose}>
            <X size={18} />
          </button>
        </div>
        <div class="modal-body">{children}</div>
        {footer && <div class="modal-foot">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}

export function ConfirmDialog({
  title,
  body,
  warnings = [],
  confirmLabel,
  cancelLabel,
  danger,
  onConfirm,
  onClose,
}: {
  title: ComponentChildren;
  body: ComponentChildren;
  warnings?: string[];
  confirmLabel: string;
  cancelLabel: string;
  danger?: boolean;
  onConfirm: () => void;
  onClose: () => void;
}) {
  return (
    <Modal
      title={title}
      onClose={onClose}
      icon={
        <span class={`tile ${danger ? 'red' : 'orange'}`}>
          <TriangleAlert size={18} />
        </span>
      }
      footer={
        <>
          <button type="button" class="btn outline" onClick={onClose}>
            {cancelLabel}
          </button>
          <button
            type="button"
            class={`btn ${danger ? 'danger' : 'primary'}`}
            onClick={() => {
              onClose();
              onConfirm();
            }}
          >
            {confirmLabel}
          </button>
        </>
      }
    >
      <p class="confirm-body">{body}</p>
      {warnings.length > 0 && (
        <ul class="confirm-warn">
          {warnings.map((w) => (
            <li key={w}>
              <TriangleAlert size={13} />
              <span>{w}</span>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}
