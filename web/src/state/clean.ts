// The two cleaning modules' state, kept at script level so a scan or a clean runs on, with its
// results, while the user visits other pages.
import { useEffect, useState } from 'preact/hooks';
import { api, subscribe } from '../lib/api';
import type { CleanItem, CleanModule, CleanReport } from '../lib/types';

export type CleanPhase = 'idle' | 'scanning' | 'results' | 'cleaning' | 'done';

export interface CleanModuleState {
  phase: CleanPhase;
  items: CleanItem[];
  checked: ReadonlySet<string>;
  percent: number | null;
  current: string;
  report: CleanReport | null;
}

const idleRecord = (): CleanModuleState => ({
  phase: 'idle',
  items: [],
  checked: new Set(),
  percent: 0,
  current: '',
  report: null,
});

let store: Record<CleanModule, CleanModuleState> = { junk: idleRecord(), privacy: idleRecord() };
// The interface's own scan counters: a scan reply counts only while its number is current.
const scanGeneration: Record<CleanModule, number> = { junk: 0, privacy: 0 };
const listeners = new Set<() => void>();

export function getModule(module: CleanModule): CleanModuleState {
  return store[module];
}

function notify() {
  for (const listener of [...listeners]) listener();
}

function setRecord(module: CleanModule, record: CleanModuleState) {
  store = { ...store, [module]: record };
  notify();
}

export function patchModule(module: CleanModule, partial: Partial<CleanModuleState>) {
  setRecord(module, { ...store[module], ...partial });
}

export function resetModule(module: CleanModule) {
  setRecord(module, idleRecord());
}

/** Subscribes the calling view; it renders again when its module's record is replaced. */
export function useCleanModule(module: CleanModule): CleanModuleState {
  const [, force] = useState(0);
  useEffect(() => {
    let seen = store[module];
    const listener = () => {
      if (store[module] !== seen) {
        seen = store[module];
        force((n) => n + 1);
      }
    };
    listeners.add(listener);
    listener();
    return () => {
      listeners.delete(listener);
    };
  }, [module]);
  return store[module];
}

/** For views outside preact's hooks (and tests). */
export function onStoreChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const isBusy = (record: CleanModuleState) => record.phase === 'scanning' || record.phase === 'cleaning';

/** Resolves true when there is nothing to report, false when the scan failed. */
export async function startScan(module: CleanModule): Promise<boolean> {
  if (isBusy(store[module])) return true;
  const generation = ++scanGeneration[module];
  setRecord(module, { ...idleRecord(), phase: 'scanning' });
  try {
    const items = await api.scan(module);
    if (scanGeneration[module] === generation && store[module].phase === 'scanning') {
      patchModule(module, {
        phase: 'results',
        items,
        checked: new Set(items.filter((i) => i.checked).map((i) => i.id)),
        percent: 1,
      });
    }
    return true;
  } catch {
    if (scanGeneration[module] !== generation) return true;
    resetModule(module);
    return false;
  }
}

export function cancelModuleScan(module: CleanModule) {
  scanGeneration[module]++;
  api.cancelScan(module).catch(() => {});
  resetModule(module);
}

export function setItemsChecked(module: CleanModule, ids: readonly string[], on: boolean) {
  const checked = new Set(store[module].checked);
  for (const id of ids) {
    if (on) checked.add(id);
    else checked.delete(id);
  }
  patchModule(module, { checked });
}

/** Resolves true when there is nothing to report, false when the clean failed. */
export async function cleanSelected(module: CleanModule): Promise<boolean> {
  const ids = [...store[module].checked];
  if (ids.length === 0) return true;
  patchModule(module, { phase: 'cleaning', percent: 0 });
  try {
    const report = await api.clean(module, ids);
    const { checked, items } = store[module];
    patchModule(module, {
      phase: 'done',
      report,
      items: items.filter((i) => !checked.has(i.id)),
      checked: new Set(),
    });
    return true;
  } catch {
    patchModule(module, { phase: 'results' });
    return false;
  }
}

export function selectedBytes(record: CleanModuleState): number {
  let sum = 0;
  for (const item of record.items) if (record.checked.has(item.id)) sum += item.size;
  return sum;
}

export function totalBytes(record: CleanModuleState): number {
  let sum = 0;
  for (const item of record.items) sum += item.size;
  return sum;
}

const isModule = (m: unknown): m is CleanModule => m === 'junk' || m === 'privacy';

subscribe<{ module: string; percent: number | null; current: string }>('scan-progress', (p) => {
  if (!p || !isModule(p.module) || store[p.module].phase !== 'scanning') return;
  patchModule(p.module, { percent: p.percent, current: p.current ?? '' });
});

subscribe<{ module: string; percent: number | null }>('clean-progress', (p) => {
  if (!p || !isModule(p.module) || store[p.module].phase !== 'cleaning') return;
  patchModule(p.module, { percent: p.percent });
});
