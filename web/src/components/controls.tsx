import type { ComponentChildren, HTMLAttributes } from 'preact';
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Check as CheckIcon, ChevronDown, Minus } from 'lucide-preact';
import { pressable } from './pressable';

const clamp01 = (v: number | null | undefined) => Math.min(1, Math.max(0, Number.isFinite(v) ? (v as number) : 0));

// A switch is named by the title of its row (`labelledBy`: that element's id), so the name is in
// the page's language and says what the switch turns on.
export function Toggle({
  on,
  onChange,
  disabled,
  labelledBy,
}: {
  on: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
  labelledBy: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-labelledby={labelledBy}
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

// Without onChange the check only draws the state of the check box around it (a CheckRow), and
// is no control of its own. A check box of its own is named by `labelledBy` (an element's id) or
// `label`.
export function Check({
  on,
  mixed,
  onChange,
  labelledBy,
  label,
}: {
  on: boolean;
  mixed?: boolean;
  onChange?: (on: boolean) => void;
  labelledBy?: string;
  label?: string;
}) {
  const look = `check${on ? ' on' : ''}${mixed ? ' mixed' : ''}`;
  const mark = mixed ? <Minus size={13} strokeWidth={3} /> : on ? <CheckIcon size={13} strokeWidth={3} /> : null;
  if (!onChange)
    return (
      <span class={look} aria-hidden="true">
        {mark}
      </span>
    );
  return (
    <span
      role="checkbox"
      aria-checked={mixed ? 'mixed' : on}
      aria-labelledby={labelledBy}
      aria-label={label}
      class={look}
      {...pressable(() => onChange(!on))}
      onClick={(e) => {
        e.stopPropagation();
        onChange(!on);
      }}
    >
      {mark}
    </span>
  );
}

/**
 * A row or card that is one check box (`main`: its class), with buttons of its own `beside` it.
 * They are siblings inside the outer element, which carries the other attributes: a control
 * holds no other, or a screen reader could not reach them. Space toggles, as on a check box.
 */
export function CheckRow({
  on,
  onToggle,
  main,
  beside,
  children,
  ...outer
}: {
  on: boolean;
  onToggle: () => void;
  main: string;
  beside?: ComponentChildren;
  children?: ComponentChildren;
} & Omit<HTMLAttributes<HTMLDivElement>, 'children'>) {
  return (
    <div {...outer}>
      <div class={main} role="checkbox" aria-checked={on} {...pressable(onToggle)} onClick={onToggle}>
        <Check on={on} />
        {children}
      </div>
      {beside}
    </div>
  );
}

export interface SelectOption {
  value: string | number;
  label: string;
}

/** The option a list-box key moves to from `at` among `count` options; null for other keys. */
export function listKeyTarget(key: string, at: number, count: number): number | null {
  if (key === 'ArrowDown') return Math.min(count - 1, at + 1);
  if (key === 'ArrowUp') return Math.max(0, at - 1);
  if (key === 'Home' || key === 'PageUp') return 0;
  if (key === 'End' || key === 'PageDown') return count - 1;
  return null;
}

/**
 * The tab a tab-list key moves to from `at` among `count` tabs, round at either end; null for
 * other keys. The arrows follow the reading direction: in a right-to-left page Left is next.
 */
export function tabKeyTarget(key: string, at: number, count: number, rtl: boolean): number | null {
  const next = rtl ? 'ArrowLeft' : 'ArrowRight';
  const previous = rtl ? 'ArrowRight' : 'ArrowLeft';
  if (key === next) return (at + 1) % count;
  if (key === previous) return (at - 1 + count) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}

// Tabs as the tab-list pattern has them: one Tab stop (the chosen tab); the arrows, Home and
// End choose another and move the focus to it.
export function Tabs<T extends string>({
  tabs,
  value,
  label,
  onChange,
}: {
  tabs: readonly T[];
  value: T;
  label: (id: T) => string;
  onChange: (id: T) => void;
}) {
  return (
    <div
      class="tabs"
      role="tablist"
      onKeyDown={(e) => {
        const list = e.currentTarget as HTMLElement;
        const at = tabs.indexOf(value);
        const to = tabKeyTarget(e.key, at, tabs.length, getComputedStyle(list).direction === 'rtl');
        if (to === null || e.altKey || e.ctrlKey || e.metaKey) return;
        e.preventDefault();
        if (to !== at) onChange(tabs[to]);
        list.querySelector<HTMLElement>(`[data-tab="${tabs[to]}"]`)?.focus();
      }}
    >
      {tabs.map((id) => (
        <button
          type="button"
          role="tab"
          key={id}
          data-tab={id}
          aria-selected={value === id}
          tabIndex={value === id ? 0 : -1}
          class={value === id ? 'on' : ''}
          onClick={() => onChange(id)}
        >
          {label(id)}
        </button>
      ))}
    </div>
  );
}

// A drop-down with the keys of a list box: the arrows, Alt+Down, Enter or Space open it on the
// chosen option; in the list the arrows, Home and End move, a letter jumps to the next option
// that starts with it, Enter or Space choose, Escape closes, and Tab closes it and moves on.
// It is named by `labelledBy`, the id of its row's title: the button by the title and its value
// ("Interface Language English"), the list by the title. A drop-down whose face only says what it
// does (Smart select) is named by `label` instead.
export function Select({
  value,
  options,
  onChange,
  small,
  width,
  labelledBy,
  label,
}: {
  value: string | number | null | undefined;
  options: SelectOption[];
  onChange: (value: string | number) => void;
  small?: boolean;
  width?: number;
} & ({ labelledBy: string; label?: never } | { label: string; labelledBy?: never })) {
  const valueId = useId();
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const ref = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const chosenAt = options.findIndex((o) => o.value === value);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
  // The active option holds the focus while the list is open, from the moment the list is in the
  // page: a key pressed right after opening it is already the list's.
  useLayoutEffect(() => {
    if (open) list.current?.querySelectorAll<HTMLElement>('.select-opt')[active]?.focus({ preventScroll: false });
  }, [open, active]);
  const show = () => {
    setActive(Math.max(0, chosenAt));
    setOpen(true);
  };
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) button.current?.focus();
  };
  const choose = (at: number) => {
    close(true);
    onChange(options[at].value);
  };
  const onListKey = (e: KeyboardEvent) => {
    if (e.key === 'Tab') {
      // The focus goes back to the button first, so Tab moves on from the drop-down.
      close(true);
      return;
    }
    const target = listKeyTarget(e.key, active, options.length);
    if (target !== null) setActive(target);
    else if (e.key === 'Enter' || e.key === ' ') choose(active);
    else if (e.key === 'Escape') close(true);
    else if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const letter = e.key.toLocaleLowerCase();
      const order = options.map((_, i) => (active + 1 + i) % options.length);
      const next = order.find((i) => options[i].label.toLocaleLowerCase().startsWith(letter));
      if (next === undefined) return;
      setActive(next);
    } else return;
    e.preventDefault();
    e.stopPropagation();
  };
  const chosen = chosenAt >= 0 ? options[chosenAt] : undefined;
  return (
    <div class={`select${small ? ' small' : ''}${open ? ' open' : ''}`} ref={ref} style={width ? { width: `${width}px` } : undefined}>
      <button
        type="button"
        class="select-btn"
        ref={button}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-labelledby={labelledBy && `${labelledBy} ${valueId}`}
        aria-label={label}
        onClick={() => (open ? close(false) : show())}
        onKeyDown={(e) => {
          if (open || !(e.key === 'ArrowDown' || e.key === 'ArrowUp')) return;
          e.preventDefault();
          show();
        }}
      >
        {/* Every choice lies hidden in the same cell, so the box is as wide as its longest one. */}
        <span class="select-face">
          <span class="select-label" id={valueId}>
            {chosen ? chosen.label : ''}
          </span>
          {options.map((o) => (
            <span key={o.value} class="select-sizer" data-label={o.label} aria-hidden="true" />
          ))}
        </span>
        <ChevronDown size={16} class="chev" />
      </button>
      {open && (
        <div class="select-list" role="listbox" aria-labelledby={labelledBy} aria-label={label} ref={list} onKeyDown={onListKey}>
          {options.map((o, i) => (
            <div
              key={o.value}
              role="option"
              tabIndex={-1}
              aria-selected={o.value === value}
              class={`select-opt${o.value === value ? ' chosen' : ''}`}
              onMouseMove={() => i !== active && setActive(i)}
              onClick={() => choose(i)}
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
