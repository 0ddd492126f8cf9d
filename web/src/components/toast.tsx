import { useEffect, useState } from 'preact/hooks';

export const TOAST_MS = 3200;

let show: ((text: string) => void) | null = null;

/** Shows one message in the main window; a new one replaces it and restarts the time. */
export function showToast(text: string) {
  show?.(text);
}

export function ToastHost() {
  const [text, setText] = useState<string | null>(null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    show = (t) => {
      setText(t);
      clearTimeout(timer);
      timer = setTimeout(() => setText(null), TOAST_MS);
    };
    return () => {
      show = null;
      clearTimeout(timer);
    };
  }, []);
  return text === null ? null : (
    <div class="toast" role="status">
      {text}
    </div>
  );
}
