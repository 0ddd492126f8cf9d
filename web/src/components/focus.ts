// Where the keyboard's focus goes: open dialogs and popovers form a stack whose newest layer owns
// Escape (and, for a dialog, Tab); a layer takes the focus when it opens and gives it back to what
// opened it when it closes; and a focused control that disappears or is disabled while its work
// runs (a pressed button replaced by the next step's) leaves the focus at its place instead of on
// the page's body, and gets it back when it can take it again before the user moved on. A control
// may name with `data-focus-to` (a selector) the part where its work shows, to take the focus
// instead of its neighbours.
import type { RefObject } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

const TABBABLE =
  'button:not([disabled]), [href], input:not([disabled]):not([type=hidden]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** The elements Tab reaches inside `root`, in document order. */
export function tabbables(root: Element): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(TABBABLE)).filter(
    (e) => e.tabIndex >= 0 && !e.closest('[inert], [aria-hidden=true]') && (e.getClientRects().length > 0 || !isLaidOut()),
  );
}

// jsdom lays nothing out: there every element counts as shown.
const isLaidOut = () => typeof navigator === 'undefined' || !/jsdom/i.test(navigator.userAgent);

interface Remembered {
  element: HTMLElement;
  /** Its ancestors when it had the focus, nearest first. */
  ancestors: HTMLElement[];
}

function remember(element: Element | null): Remembered | null {
  if (!(element instanceof HTMLElement) || element === document.body) return null;
  const ancestors: HTMLElement[] = [];
  for (let e = element.parentElement; e && e !== document.body; e = e.parentElement) ancestors.push(e);
  return { element, ancestors };
}

const shown = (e: HTMLElement) => e.isConnected && (e.getClientRects().length > 0 || !isLaidOut());

/** Whether the element can have the focus now: in the page, shown, enabled and not inert. */
export function canFocus(e: HTMLElement): boolean {
  return shown(e) && !e.matches(':disabled') && !e.closest('[inert]');
}

/** The part that takes the focus for a control that cannot: the one it names, else its nearest ancestor still shown. */
function placeFor(r: Remembered): HTMLElement | null {
  const named = r.element.dataset.focusTo;
  const target = named ? document.querySelector<HTMLElement>(named) : null;
  if (target && shown(target)) return target;
  return r.ancestors.find(shown) ?? null;
}

/**
 * A control that was disabled while it had the focus, and the place that holds the focus
 * meanwhile, until the user moves on (another focus, a key, a press).
 */
let waiting: { element: HTMLElement; place: HTMLElement } | null = null;

/**
 * Focuses `r` again, or where it was when it cannot take the focus: the first control of the
 * place it names or of its nearest ancestor still shown, else that part itself (made focusable
 * by script only). A control still in the page gets the focus back once it is enabled again.
 */
function refocus(r: Remembered) {
  if (canFocus(r.element)) {
    r.element.focus({ preventScroll: true });
    return;
  }
  const place = placeFor(r);
  if (!place) return;
  let target = tabbables(place).find((e) => e !== r.element);
  if (!target) {
    if (!place.hasAttribute('tabindex')) place.tabIndex = -1;
    target = place;
  }
  waiting = r.element.isConnected ? { element: r.element, place: target } : null;
  target.focus({ preventScroll: true });
  // The place was chosen by script: it does not replace the control as the one remembered.
  if (waiting) lastFocused = r;
}

interface Layer {
  root: RefObject<HTMLElement | null>;
  escape: RefObject<() => void>;
  trap: boolean;
}

const layers: Layer[] = [];
let lastFocused: Remembered | null = null;
let installed = false;

function onKey(e: KeyboardEvent) {
  // A key pressed where the focus was put means the user carries on from there.
  waiting = null;
  const top = layers[layers.length - 1];
  if (!top || e.defaultPrevented) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    top.escape.current();
    return;
  }
  const root = top.root.current;
  if (e.key !== 'Tab' || !top.trap || !root) return;
  const list = tabbables(root);
  if (!list.length) {
    e.preventDefault();
    return;
  }
  const at = list.indexOf(document.activeElement as HTMLElement);
  const inside = root.contains(document.activeElement);
  if (e.shiftKey && (at === 0 || !inside)) {
    e.preventDefault();
    list[list.length - 1].focus();
  } else if (!e.shiftKey && (at === list.length - 1 || !inside)) {
    e.preventDefault();
    list[0].focus();
  }
}

/** Watches the focus from now on, so a control that disappears leaves it near its place. */
export function install() {
  if (installed || typeof document === 'undefined') return;
  installed = true;
  document.addEventListener('keydown', onKey);
  document.addEventListener('pointerdown', () => {
    waiting = null;
  });
  document.addEventListener('focusin', (e) => {
    if (waiting && e.target === waiting.place) return;
    waiting = null;
    lastFocused = remember(e.target as Element);
  });
  // A focused element taken out of the page or disabled leaves the focus on the body (or on
  // itself, where it takes no keys): put it near; and back once the element can take it again.
  new MutationObserver(() => {
    const active = document.activeElement;
    const lost = lastFocused;
    if (waiting && active === waiting.place && canFocus(waiting.element)) {
      const back = waiting.element;
      waiting = null;
      back.focus({ preventScroll: true });
      return;
    }
    if (lost && (active === null || active === document.body || active === lost.element) && !canFocus(lost.element)) {
      lastFocused = null;
      refocus(lost);
    }
  }).observe(document.body, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ['disabled', 'hidden', 'inert', 'class', 'style'],
  });
}

/**
 * Makes the element of `root` a layer while the calling component is shown: it takes the focus
 * (`initial`, else its first control, else itself), Escape calls `onEscape`, a dialog (`trap`)
 * keeps Tab inside, and the focus goes back to the opener when it closes.
 */
export function useFocusLayer(
  root: RefObject<HTMLElement | null>,
  onEscape: () => void,
  { trap = false, initial }: { trap?: boolean; initial?: () => HTMLElement | null | undefined } = {},
) {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  // Set up as soon as its elements are in the page, not after the next paint: a key pressed
  // right after it opens (a quick Escape or Tab) is already its own.
  useLayoutEffect(() => {
    install();
    const opener = remember(document.activeElement);
    const layer: Layer = { root, escape, trap };
    layers.push(layer);
    const element = root.current;
    if (element) {
      const first = initial?.() ?? tabbables(element)[0] ?? element;
      first.focus({ preventScroll: true });
    }
    return () => {
      const at = layers.indexOf(layer);
      if (at >= 0) layers.splice(at, 1);
      // Only the focus that is still in the closing layer (or lost with it) goes back.
      const active = document.activeElement;
      const stillHere = !active || active === document.body || (element?.contains(active) ?? false);
      if (opener && stillHere) {
        // The layer's own elements leave the page after this; the opener must not be counted lost.
        lastFocused = null;
        refocus(opener);
      }
    };
  }, []);
}
