// The records that the back end's replies and events carry, shared by the pages, their state
// and the command wrapper.

export interface Settings {
  language: string;
  closeAction: string;
  launchStartup: boolean;
  autoUpdate: boolean;
  dupMinSize: number;
  networkWidget: boolean;
  widgetPos: [number, number] | null;
  migrateMinSize: number;
}

export interface AppInfo {
  version: string;
  rulesVersion: string;
  rulesCount: number;
  dataDir: string;
  /** Whether the notification area shows the program's icon; absent where the host has no windows. */
  trayShown?: boolean;
  /** Why Launch on Startup cannot be turned on now; absent when it can. */
  startupBlocked?: 'otherAccount' | 'unknownUser' | 'unsafeFolder' | 'cannotProtect';
}

/** Why Recycle Bin items stayed: protected, in use, read-only on a drive that cannot delete them so, refused otherwise, or left by the shell. */
export type BinReason = 'denied' | 'inUse' | 'readOnlyDrive' | 'failed' | 'notDeleted';

/**
 * What emptying the Recycle Bin did; `reason` says why items stayed ('' when none did), the first
 * of `reasons`, which gives every reason with its items and bytes.
 */
export interface EmptyingReport {
  removedBytes: number;
  removedItems: number;
  leftBytes: number;
  leftItems: number;
  reason: '' | BinReason;
  reasons?: Array<{ reason: BinReason; items: number; bytes: number }>;
}

export type ExplorerRestart = 'restarted' | 'notEnded' | 'notStarted';

export type CleanModule = 'junk' | 'privacy';

export interface CleanItem {
  id: string;
  group: string;
  name: string;
  builtin: boolean;
  size: number;
  count: number;
  checked: boolean;
  warning: boolean;
}

/** Why files or Recycle Bin items stayed, by kind; the counts add up to `skipped`. */
export interface SkipReasons {
  inUse: number;
  denied: number;
  changed: number;
  failed: number;
  readOnlyDrive?: number;
}

export interface CleanReport {
  freed: number;
  deleted: number;
  skipped: number;
  registry: number;
  skippedWhy?: SkipReasons;
}

export interface CleanDetail {
  path: string;
  size: number;
}

export interface LiveStats {
  cpu: number;
  ramUsed: number;
  ramTotal: number;
  down: number;
  up: number;
}

// PC Optimizer and Windows Update.
export type StartupSource = 'user' | 'machine' | 'machine32' | 'user_folder' | 'common_folder';

export interface StartupItem {
  id: string;
  name: string;
  command: string;
  exe: string;
  source: StartupSource;
  enabled: boolean;
}

export type StartType = 'auto' | 'delayed' | 'manual' | 'disabled' | 'boot';

export interface ServiceItem {
  name: string;
  display: string;
  description: string;
  running: boolean;
  start: StartType;
  exe: string;
  system: boolean;
  protected: boolean;
}

export type MenuScope = 'file' | 'folder' | 'background' | 'drive';

export interface ContextMenuItem {
  id: string;
  name: string;
  scope: MenuScope;
  command: string;
  enabled: boolean;
  handler: boolean;
}

export interface WinUpdateStatus {
  enabled: boolean;
  blocked: boolean;
  serviceDisabled: boolean;
}

// System information, live statistics and the Toolbox.

export interface DriveInfo {
  mount: string;
  /** The volume's other mount paths (folders it is mounted in too). */
  paths: string[];
  label: string;
  total: number;
  free: number;
  removable: boolean;
  system: boolean;
  fs: string;
}

export interface SystemInfo {
  computer: string;
  user: string;
  os: string;
  osBuild: string;
  cpu: string;
  cores: number;
  gpu: string;
  ram: number;
  uptime: number;
  bootSeconds: number | null;
  drives: DriveInfo[];
}

export interface SpeedResult {
  pingMs: number;
  jitterMs: number;
  down: number;
  up: number;
  server: string;
}

export type SpeedPhase = 'ping' | 'down' | 'up' | 'done';

export interface SpeedProgress {
  percent: number | null;
  phase: SpeedPhase;
  value: number | null;
}

export type PowerAction = 'shutdown' | 'restart' | 'sleep' | 'hibernate';

export interface PowerState {
  at: number;
  action: string;
}
