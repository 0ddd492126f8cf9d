// The command wrapper: one method per back-end command, with the argument keys the back end
// decodes. Every method returns the reply or rejects with the back end's error text.
import { invoke, listen } from '../host';

import type { Settings, AppInfo, CleanModule, CleanItem, CleanReport, CleanDetail, LiveStats } from './types';
import type { ContextMenuItem, ServiceItem, StartupItem, WinUpdateStatus } from './types';
import type { DriveInfo, PowerState, SpeedResult, SystemInfo, EmptyingReport, ExplorerRestart } from './types';

// Records of the pages that other parts of the interface fill in; kept loose here.
type Json = any; // eslint-disable-line @typescript-eslint/no-explicit-any

function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke(cmd, args) as Promise<T>;
}

export const api = {
  getSettings: () => call<Settings>('get_settings'),
  saveSettings: (value: Settings) => call<Settings>('save_settings', { value }),
  appInfo: () => call<AppInfo>('app_info'),
  showMain: () => call<null>('show_main'),
  quit: () => call<null>('quit_app'),
  setWidgetVisible: (visible: boolean) => call<null>('set_widget_visible', { visible }),
  saveWidgetPos: (x: number, y: number) => call<null>('save_widget_pos', { x, y }),
  sysInfo: () => call<SystemInfo>('sys_info'),
  live: () => call<LiveStats>('live_stats'),
  drives: () => call<DriveInfo[]>('drives'),
  scan: (module: CleanModule) => call<CleanItem[]>('clean_scan', { module }),
  cancelScan: (module: CleanModule) => call<null>('clean_cancel', { module }),
  clean: (module: CleanModule, ids: string[]) => call<CleanReport>('clean_run', { module, ids }),
  details: (module: CleanModule, id: string, limit = 200) =>
    call<CleanDetail[]>('clean_details', { module, id, limit }),
  dupScan: (options: Json) => call<Json[]>('dup_scan', { options }),
  dupCancel: () => call<null>('dup_cancel'),
  dupNoRecycle: (paths: string[]) => call<string[]>('dup_no_recycle', { paths }),
  dupDelete: (paths: string[], permanent = false) => call<Json>('dup_delete', { paths, permanent }),
  migCandidates: () => call<Json[]>('mig_candidates'),
  migCustom: (path: string) => call<Json>('mig_custom', { path }),
  migMove: (source: string, drive: string) => call<string>('mig_move', { source, drive }),
  migRestore: (source: string) => call<null>('mig_restore', { source }),
  startupList: () => call<StartupItem[]>('startup_list'),
  startupSet: (id: string, enabled: boolean) => call<null>('startup_set', { id, enabled }),
  servicesList: () => call<ServiceItem[]>('services_list'),
  serviceSetStart: (name: string, start: string) => call<null>('service_set_start', { name, start }),
  serviceControl: (name: string, run: boolean) => call<null>('service_control', { name, run }),
  menuList: () => call<ContextMenuItem[]>('menu_list'),
  menuSet: (id: string, enabled: boolean) => call<null>('menu_set', { id, enabled }),
  winUpdateStatus: () => call<WinUpdateStatus>('winupdate_status'),
  winUpdateSet: (enabled: boolean) => call<WinUpdateStatus>('winupdate_set', { enabled }),
  restartExplorer: () => call<ExplorerRestart>('restart_explorer'),
  fileIcons: (paths: string[]) => call<Record<string, string | null>>('file_icons', { paths }),
  memoryBoost: () => call<number>('memory_boost'),
  flushDns: () => call<boolean>('flush_dns'),
  recycleInfo: () => call<[number, number]>('recycle_info'),
  emptyRecycle: () => call<EmptyingReport>('empty_recycle'),
  speedTest: () => call<SpeedResult>('speed_test'),
  speedCancel: () => call<null>('speed_cancel'),
  powerSchedule: (action: string, minutes: number) => call<PowerState>('power_schedule', { action, minutes }),
  powerCancel: () => call<PowerState>('power_cancel'),
  powerState: () => call<PowerState>('power_state'),
  updateRules: () => call<string>('update_rules'),
};

/**
 * Listens to a back-end event. The returned function may run before the host has confirmed the
 * listener; the listener is then dropped as soon as the confirmation arrives.
 */
export function subscribe<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  let stopped = false;
  let stop: (() => void) | null = null;
  Promise.resolve(listen(event, (payload: unknown) => { if (!stopped) handler(payload as T); })).then(
    (unlisten) => {
      if (stopped) unlisten();
      else stop = unlisten;
    },
    () => {},
  );
  return () => {
    stopped = true;
    if (stop) {
      stop();
      stop = null;
    }
  };
}

/** Error codes are the text before the first ":" of a failure. */
export function errorCode(error: unknown): string {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
  const i = text.indexOf(':');
  return i < 0 ? text : text.slice(0, i);
}
