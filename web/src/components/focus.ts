// Where the keyboard's focus goes: open dialogs and popovers form a stack whose newest layer owns
// Escape (and, for a dialog, Tab); a layer takes the focus when it opens and gives it back to what
// opened it when it closes; and a focused control that disappears (a pressed button replaced by
// the next step's) leaves the focus at its place instead of on the page's body.
import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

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

/**
 * Focuses `r` again, or where it was when it is gone: the first control of its nearest ancestor
 * still shown, else that ancestor itself (made focusable by script only).
 */
function refocus(r: Remembered) {
  if (r.element.isConnected) {
    r.element.focus({ preventScroll: true });
    return;
  }
  const place = r.ancestors.find((a) => a.isConnected);
  if (!place) return;
  const first = tabbables(place)[0];
  if (first) {
    first.focus({ preventScroll: true });
    return;
  }
  if (!place.hasAttribute('tabindex')) place.tabIndex = -1;
  place.focus({ preventScroll: true });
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
  document.addEventListener('focusin', (e) => {
    lastFocused = remember(e.target as Element);
  });
  // A focused element taken out of the page leaves the focus on the body: put it back near.
  new MutationObserver(() => {
    const active = document.activeElement;
    if ((active === null || active === document.body) && lastFocused && !lastFocused.element.isConnected) {
      const lost = lastFocused;
      lastFocused = null;
      refocus(lost);
    }
  }).observe(document.body, { childList: true, subtree: true });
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
  useEffect(() => {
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
