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
}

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

export interface CleanReport {
  freed: number;
  deleted: number;
  skipped: number;
  registry: number;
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
