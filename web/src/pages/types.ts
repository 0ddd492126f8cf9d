// What the shell hands every page. Kept apart from the shell, which imports the pages.
import type { Settings } from '../lib/types';

export type PageId = 'overview' | 'cleaner' | 'duplicates' | 'privacy' | 'migrator' | 'optimizer' | 'winupdate' | 'settings';

export type UpdateSettings = (partial: Partial<Settings>) => void;

export interface PageProps {
  settings: Settings;
  update: UpdateSettings;
  go: (page: PageId) => void;
}
