import { describe, expect, it } from 'vitest';
import { DICTIONARIES } from '../../src/i18n';
import type { CleanItem } from '../../src/lib/types';
import type { CleanModuleState } from '../../src/state/clean';
import { cleanGroups, cleanWarnings, heroRulesCount, itemCountText, itemText, itemTitle } from '../../src/pages/cleaner/logic';

const d = DICTIONARIES.en;
const item = (id: string, extra: Partial<CleanItem> = {}): CleanItem => ({
  id,
  group: 'browser',
  name: id.split('::')[1] ?? id,
  builtin: false,
  size: 1,
  count: 1,
  checked: true,
  warning: false,
  ...extra,
});
const record = (items: CleanItem[], checked = items.map((i) => i.id)): CleanModuleState => ({
  phase: 'results',
  items,
  checked: new Set(checked),
  percent: 1,
  current: '',
  report: null,
});

describe('itemText', () => {
  it.each([
    ['junk built-in', 'junk', item('sys_temp_user', { builtin: true, group: 'system' }), ['User temporary files', 'Temporary files left behind by programs']],
    ['junk built-in unknown', 'junk', item('sys_new', { builtin: true, group: 'system' }), ['sys_new', '']],
    ['junk browser cache', 'junk', item('browser::Firefox::cache'), ['Firefox cache', 'Temporary internet files']],
    // The count stands beside the row: the subtitle does not repeat it.
    ['junk application', 'junk', item('rule::7-Zip', { group: 'apps', name: '7-Zip', count: 1234 }), ['7-Zip', '']],
    ['privacy built-in', 'privacy', item('win_clipboard', { builtin: true, group: 'windows' }), ['Clipboard', 'Text and images you copied']],
    ['privacy built-in unknown', 'privacy', item('win_new', { builtin: true, group: 'windows' }), ['win_new', '']],
    ['privacy browser kind', 'privacy', item('browser::Edge::cookies'), ['Cookies', 'You will be signed out of websites']],
    ['privacy unknown kind', 'privacy', item('browser::Edge::weird'), ['weird', '']],
    ['privacy inherited name', 'privacy', item('browser::Edge::constructor'), ['constructor', '']],
  ] as const)('%s', (_, module, it_, text) => {
    expect(itemText(d, module, it_)).toEqual(text);
  });
});

describe('itemCountText', () => {
  const ar = DICTIONARIES.ar;
  it.each([
    ['files of a junk rule', d, item('sys_temp_user', { builtin: true, group: 'system', count: 1 }), '1 file'],
    ['browser files', d, item('browser::Edge::history', { count: 3 }), '3 files'],
    ['registry values', d, item('win_run_history', { builtin: true, group: 'windows', count: 1 }), '1 entry'],
    ['registry values', d, item('win_typed_paths', { builtin: true, group: 'windows', count: 4 }), '4 entries'],
    ['resolver names', d, item('win_dns_cache', { builtin: true, group: 'windows', count: 120 }), '120 entries'],
    ['the clipboard', d, item('win_clipboard', { builtin: true, group: 'windows', count: 1 }), '1 item'],
    ['files and registry values', d, item('win_recent_docs', { builtin: true, group: 'windows', count: 7 }), '7 items'],
    ['the bin', d, item('sys_recycle_bin', { builtin: true, group: 'system', count: 2 }), '2 items'],
    ['an application rule', d, item('rule::7-Zip', { group: 'apps', count: 1234 }), '1,234 items'],
    ['an entry in Arabic', ar, item('win_dns_cache', { builtin: true, group: 'windows', count: 1 }), 'إدخال واحد'],
  ] as const)('%s', (_, dict, it_, text) => {
    expect(itemCountText(dict, it_)).toBe(text);
  });
});

describe('itemTitle', () => {
  it.each([
    ['sys_log_files', 'Log files'],
    ['win_dns_cache', 'DNS cache'],
    ['Adobe Reader', 'Adobe Reader'],
    ['', ''],
  ])('%s gives %s', (text, title) => expect(itemTitle(d, text)).toBe(title));
});

describe('cleanGroups', () => {
  it('junk: system, browser and apps in this order, empty and unknown groups left out', () => {
    const items = [
      item('rule::A', { group: 'apps' }),
      item('browser::Chrome::cache'),
      item('sys_temp_user', { group: 'system', builtin: true }),
      item('odd', { group: 'windows' }),
    ];
    const groups = cleanGroups(d, 'junk', items);
    expect(groups.map((g) => [g.key, g.title, g.icon])).toEqual([
      ['system', 'System Junk', null],
      ['browser', 'Browser Cache', null],
      ['apps', 'Application Junk', null],
    ]);
  });

  it('privacy: browsers by first appearance, kinds in order, then Windows activity', () => {
    const items = [
      item('browser::Firefox::other'),
      item('win_recent_docs', { group: 'windows', builtin: true }),
      item('browser::Chrome::forms'),
      item('browser::Firefox::history'),
      item('browser::Firefox::mystery'),
      item('browser::Firefox::cookies'),
      item('browser::Chrome::history'),
      item('win_clipboard', { group: 'windows', builtin: true }),
      item('odd', { group: 'apps' }),
    ];
    const groups = cleanGroups(d, 'privacy', items);
    expect(groups.map((g) => [g.key, g.title, g.icon])).toEqual([
      ['browser:Firefox', 'Firefox', 'browser:Firefox'],
      ['browser:Chrome', 'Chrome', 'browser:Chrome'],
      ['windows', 'Windows Activity', null],
    ]);
    expect(groups[0].items.map((i) => i.id.split('::')[2])).toEqual(['mystery', 'history', 'cookies', 'other']);
    expect(groups[1].items.map((i) => i.id.split('::')[2])).toEqual(['history', 'forms']);
    expect(groups[2].items.map((i) => i.id)).toEqual(['win_recent_docs', 'win_clipboard']);
  });
});

describe('cleanWarnings', () => {
  const junk = record([item('sys_recycle_bin', { builtin: true, group: 'system' }), item('rule::X', { group: 'apps', warning: true })]);
  const privacy = record([
    item('browser::Edge::cookies'),
    item('browser::Edge::forms', { warning: true }),
    item('win_clipboard', { builtin: true, group: 'windows' }),
  ]);

  it('lists every warning once, in order', () => {
    expect(cleanWarnings(d, junk, privacy)).toEqual([
      d.confirm.recycle,
      d.confirm.cookies,
      d.confirm.passwords,
      d.confirm.clipboard,
      d.confirm.caution,
    ]);
  });

  it('counts only selected items and only the records given', () => {
    expect(cleanWarnings(d, record(junk.items, ['rule::X']), null)).toEqual([d.confirm.caution]);
    expect(cleanWarnings(d, null, record(privacy.items, ['win_clipboard']))).toEqual([d.confirm.clipboard]);
    expect(cleanWarnings(d, null, record([item('browser::Edge::history')]))).toEqual([]);
    expect(cleanWarnings(d, null, null)).toEqual([]);
  });
});

describe('heroRulesCount', () => {
  it.each([
    [0, 4000],
    [4068, 4000],
    [4150, 4100],
    [4100, 4100],
    [99, 0],
  ])('%s rules show %s', (n, shown) => expect(heroRulesCount(n)).toBe(shown));
});
