import {
  CloudDownload,
  Files,
  FolderOutput,
  HardDrive,
  Info,
  LayoutGrid,
  Settings as Gear,
  Shield,
  Zap,
} from 'lucide-preact';
import type { PageId } from '../pages/types';

export type NavId = PageId | 'contact';

export const NAV_ITEMS: ReadonlyArray<{ id: PageId; icon: typeof Zap }> = [
  { id: 'overview', icon: LayoutGrid },
  { id: 'cleaner', icon: HardDrive },
  { id: 'duplicates', icon: Files },
  { id: 'privacy', icon: Shield },
  { id: 'migrator', icon: FolderOutput },
  { id: 'optimizer', icon: Zap },
  { id: 'winupdate', icon: CloudDownload },
];

export const NAV_BOTTOM: ReadonlyArray<{ id: NavId; icon: typeof Zap }> = [
  { id: 'settings', icon: Gear },
  { id: 'contact', icon: Info },
];
