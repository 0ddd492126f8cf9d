import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { Check as CheckIcon, ChevronDown, Minus } from 'lucide-preact';
import { pressable } from './pressable';

const clamp01 = (v: number | null | undefined) => Math.min(1, Math.max(0, Number.isFinite(v) ? (v as number) : 0));

export function Toggle({ on, onChange, disabled }: { on: boolean; onChange: (on: boolean) => void; disabled?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      disabled={disabled}
      class={`toggle${on ? ' on' : ''}`}
      onClick={(e) => {
        e.stopPropagation();
        onChange(!on);
      }}
    >
      <span class="knob" />
    </button>
  );
}

// Without onChange the check only shows the state of the row around it, which takes the focus.
export function Check({ on, mixed, onChange }: { on: boolean; mixed?: boolean; onChange?: (on: boolean) => void }) {
  return (
    <span
      role="checkbox"
      aria-checked={mixed ? 'mixed' : on}
      aria-hidden={onChange ? undefined : true}
      tabIndex={onChange ? 0 : -1}
      class={`check${on ? ' on' : ''}${mixed ? ' mixed' : ''}`}
      onKeyDown={
        onChange
          ? (e) => {
              if (e.key !== ' ' || e.repeat) return;
              e.preventDefault();
              e.stopPropagation();
              onChange(!on);
            }
          : undefined
      }
      onClick={
        onChange
          ? (e) => {
              e.stopPropagation();
              onChange(!on);
            }
          : undefined
      }
    >
      {mixed ? <Minus size={13} strokeWidth={3} /> : on ? <CheckIcon size={13} strokeWidth={3} /> : null}
    </span>
  );
}

export interface SelectOption {
  value: string | number;
  label: string;
}

export function Select({
  value,
  options,
  onChange,
  small,
  width,
}: {
  value: string | number | null | undefined;
  options: SelectOption[];
  onChange: (value: string | number) => void;
  small?: boolean;
  width?: number;
}) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
  const chosen = options.find((o) => o.value === value);
  return (
    <div class={`select${small ? ' small' : ''}${open ? ' open' : ''}`} ref={ref} style={width ? { width: `${width}px` } : undefined}>
      <button type="button" class="select-btn" onClick={() => setOpen(!open)}>
        {/* Every choice lies hidden in the same cell, so the box is as wide as its longest one. */}
        <span class="select-face">
          <span class="select-label">{chosen ? chosen.label : ''}</span>
          {options.map((o) => (
            <span key={o.value} class="select-sizer" data-label={o.label} aria-hidden="true" />
          ))}
        </span>
        <ChevronDown size={16} class="chev" />
      </button>
      {open && (
        <div class="select-list" role="listbox">
          {options.map((o) => (
            <div
              key={o.value}
              role="option"
              aria-selected={o.value === value}
              class={`select-opt${o.value === value ? ' chosen' : ''}`}
              {...pressable(
                () => {
                  setOpen(false);
                  onChange(o.value);
                },
                { enter: true },
              )}
              onClick={() => {
                setOpen(false);
                onChange(o.value);
              }}
            >
              {o.label}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

export function Ring({
  value,
  size = 120,
  stroke = 10,
  color = '#2563eb',
  track = '#e8ecf2',
  children,
}: {
  value: number | null | undefined;
  size?: number;
  stroke?: number;
  color?: string;
  track?: string;
  children?: ComponentChildren;
}) {
  const r = (size - stroke) / 2;
  const c = 2 * Math.PI * r;
  const v = clamp01(value);
  return (
    <div class="ring" style={{ width: `${size}px`, height: `${size}px` }}>
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`}>
        <circle cx={size / 2} cy={size / 2} r={r} fill="none" stroke={track} stroke-width={stroke} />
        <circle
          class="ring-fill"
          cx={size / 2}
          cy={size / 2}
          r={r}
          fill="none"
          stroke={color}
          stroke-width={stroke}
          stroke-linecap="round"
          stroke-dasharray={c}
          stroke-dashoffset={c * (1 - v)}
        />
      </svg>
      <div class="ring-center">{children}</div>
    </div>
  );
}

export function Bar({
  value,
  indeterminate,
  thin,
  tone,
}: {
  value?: number | null;
  indeterminate?: boolean;
  thin?: boolean;
  tone?: 'warn' | 'danger';
}) {
  return (
    <div class={`bar${thin ? ' thin' : ''}${tone ? ` ${tone}` : ''}${indeterminate ? ' indeterminate' : ''}`}>
      <div class="bar-fill" style={indeterminate ? undefined : { width: `${clamp01(value) * 100}%` }} />
    </div>
  );
}
