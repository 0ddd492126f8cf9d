// The widget's position save: many moved events, one save 400 ms after the last of them, in
// logical pixels.
export const MOVE_DEBOUNCE_MS = 400;

/** A physical position in logical pixels, halves rounded upward. */
export function logicalPosition(x: number, y: number, scale: number): [number, number] {
  return [Math.round(x / scale), Math.round(y / scale)];
}

export function debouncedSaver(save: (x: number, y: number) => void) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    moved(x: number, y: number, scale: number) {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        save(...logicalPosition(x, y, scale));
      }, MOVE_DEBOUNCE_MS);
    },
    stop() {
      if (timer) clearTimeout(timer);
      timer = null;
    },
  };
}
