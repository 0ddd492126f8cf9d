import { describe, expect, it } from 'vitest';
import { DICTIONARIES } from '../../i18n';
import { addCustom, applyRefresh, defaultDestination, migErrorText, migErrorTexts, moveRefusal, usableDestinations, type DriveInfo, type MigCandidate } from './logic';

const drive = (mount: string, over: Partial<DriveInfo> = {}): DriveInfo => ({
  mount, paths: [], label: '', total: 100, free: 50, removable: false, system: false, fs: 'NTFS', ...over,
});
const row = (path: string, over: Partial<MigCandidate> = {}): MigCandidate => ({
  id: `custom::${path}`, kind: 'custom', name: 'x', path, size: 1, migrated: false, target: null, blocked: null, ...over,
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

describe('what the page says instead of "Operation failed"', () => {
  const en = migErrorTexts(DICTIONARIES.en);
  it.each([
    ['bad_drive', 'The destination is not a drive letter. Choose a destination drive and try again.'],
    ['records_damaged:C:\\Users\\me\\AppData\\Roaming\\OrvikCleaner\\migrations.json.damaged-1', 'The record of moved folders was damaged'],
    ['record_failed:Access is denied. (os error 5)', 'The record of moved folders could not be written'],
    ['program_folder', 'Orvik Cleaner itself runs from this folder'],
    // Running the program elsewhere would not free its data folder: no such advice there.
    ['data_folder', 'Orvik Cleaner keeps its settings and the record of moved folders in this folder, so it cannot be moved.'],
    ['protected', 'System folders, drive roots'],
    // A moved-aside folder left over, and an old tree that could not go: never "in use".
    ['old_exists:C:\\Users\\me\\Pictures.orvik-old', 'A folder left by an earlier move'],
    ['old_stuck:C:\\Users\\me\\Pictures.orvik-old: Access is denied. (os error 5)', 'A folder left by an earlier move'],
    ['old_left:C:\\Users\\me\\Pictures.orvik-old: Access is denied. (os error 5)', 'The folder was moved, but its old copy'],
  ])('%s', (error, start) => expect(migErrorText(error, en, 'Operation failed').startsWith(start)).toBe(true));
  it.each(['ug', 'ar', 'tr'] as const)('%s has its own text for every code', (code) => {
    const texts = migErrorTexts(DICTIONARIES[code]);
    expect(Object.keys(texts)).toEqual(Object.keys(en));
    for (const key of ['bad_drive', 'records_damaged', 'record_failed', 'program_folder', 'data_folder', 'old_exists', 'old_stuck', 'old_left'])
      expect(texts[key]).not.toBe(en[key]);
  });
  // A restore refused because the moved copy was replaced (a link put in its place) says so,
  // not that files changed during a copy, in every language; and a restore that could not
  // remove the moved copy says the folder was restored, not moved.
  it.each(['en', 'ug', 'ar', 'tr'] as const)('%s says why a restore found the moved folder changed', (code) => {
    const move = migErrorTexts(DICTIONARIES[code]);
    const restore = migErrorTexts(DICTIONARIES[code], true);
    expect(Object.keys(restore)).toEqual(Object.keys(move));
    for (const key of ['changed', 'old_left']) {
      expect(migErrorText(key, restore, 'failed')).not.toBe(move[key]);
      if (code !== 'en') expect(restore[key]).not.toBe(migErrorTexts(DICTIONARIES.en, true)[key]);
    }
  });
  it('a restore refusal of the moved folder speaks of the folder and the kept link', () =>
    expect(migErrorText('changed', migErrorTexts(DICTIONARIES.en, true), 'failed')).toMatch(/replaced since the move.*link and the record.*kept/));
});

describe('moveRefusal', () => {
  const errors = migErrorTexts(DICTIONARIES.en);
  it.each([
    ['a folder the move would refuse', row('C:\\Users\\me\\Downloads', { blocked: 'program_folder' }), 'D:', errors.program_folder],
    ['an unknown code', row('C:\\x', { blocked: 'new_code' }), 'D:', errors.protected],
    ['a folder on the destination drive', row('d:\\Data'), 'D:', errors.same_drive],
    ['a folder that can move', row('C:\\Data'), 'D:', null],
    ['a moved folder, which restores', row('C:\\Data', { migrated: true, blocked: 'protected' }), 'D:', null],
  ])('%s', (_name, candidate, destination, expected) => expect(moveRefusal(candidate, destination, errors)).toBe(expected));
});
