import { useEffect, useRef, useState } from 'preact/hooks';
import { api } from '../lib/api';

/** Icons for the given paths, asked once per distinct list and accumulated. */
export function watchFileIcons(paths: string[]): Record<string, string | null> {
  const [icons, setIcons] = useState<Record<string, string | null>>({});
  const key = paths.join('|');
  const latest = useRef('');
  useEffect(() => {
    latest.current = key;
    if (!key) return;
    let live = true;
    api.fileIcons(paths).then(
      (reply) => {
        if (live && latest.current === key) setIcons((old) => ({ ...old, ...reply }));
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [key]);
  return icons;
}
