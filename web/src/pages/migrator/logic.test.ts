import { describe, expect, it } from 'vitest';
import { addCustom, applyRefresh, defaultDestination, migErrorText, usableDestinations, type DriveInfo, type MigCandidate } from './logic';

const drive = (mount: string, over: Partial<DriveInfo> = {}): DriveInfo => ({
  mount, label: '', total: 100, free: 50, removable: false, system: false, fs: 'NTFS', ...over,
});
const row = (path: string, over: Partial<MigCandidate> = {}): MigCandidate => ({
  id: `custom::${path}`, kind: 'custom', name: 'x', path, size: 1, migrated: false, target: null, ...over,
});

describe('destinations', () => {
  it('keeps fixed NTFS drives other than the system drive', () => {
    const drives = [
      drive('C:', { system: true }), drive('D:', { fs: 'ntfs' }), drive('E:', { fs: 'FAT32' }),
      drive('F:', { fs: 'exFAT' }), drive('G:', { removable: true }),
    ];
    expect(usableDestinations(drives).map((d) => d.mount)).toEqual(['D:']);
  });
  it('prefers the most free space and the first drive on a tie', () => {
    expect(defaultDestination([drive('D:', { free: 7 }), drive('E:', { free: 9 }), drive('F:', { free: 9 })])).toBe('E:');
    expect(defaultDestination([])).toBe('');
  });
});

describe('migErrorText', () => {
  const errors = { target_exists: 'exists', busy: 'busy text' };
  it.each([
    ['target_exists:D:\\OrvikMigrated\\C\\x', 'exists'],
    ['busy', 'busy text'],
    ['failed', 'generic'],
    ['toString', 'generic'],
  ])('%s', (error, expected) => expect(migErrorText(error, errors, 'generic')).toBe(expected));
});

describe('rows', () => {
  it('refreshes a row but keeps its identity', () => {
    const rows = [row('C:\\Users\\me\\Documents', { id: 'known::documents', kind: 'known', name: 'documents' })];
    const fresh = row('C:\\Users\\me\\Documents', { migrated: true, target: 'D:\\OrvikMigrated\\x', size: 9 });
    expect(applyRefresh(rows, 'C:\\Users\\me\\Documents', fresh)[0]).toMatchObject({
      id: 'known::documents', kind: 'known', name: 'documents', migrated: true, size: 9,
    });
  });
  it('adds a custom folder once, ignoring case', () => {
    const rows = [row('C:\\Data')];
    expect(addCustom(rows, 'c:\\data', row('c:\\data'))).toBe(rows);
    expect(addCustom(rows, 'C:\\Other', row('C:\\Other'))).toHaveLength(2);
  });
});
