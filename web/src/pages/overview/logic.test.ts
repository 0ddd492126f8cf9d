import { describe, expect, it } from 'vitest';
import { driveTone, healthScore, otherPathsText, perfLevel, scanProgress, shortCpuName } from './logic';
import { ar } from '../../i18n/ar';
import { en } from '../../i18n/en';
import type { CleanModuleState } from '../../state/clean';

const GIB = 1024 ** 3;

function rec(phase: CleanModuleState['phase'], percent = 0): CleanModuleState {
  return { phase, items: [], checked: new Set(), percent, current: '', report: null };
}

describe('healthScore', () => {
  it('takes the documented penalties', () => {
    expect(healthScore(GIB, 600, 0.9, 0.9)).toEqual({ score: 81, level: 'good' });
    expect(healthScore(0, 0, 0, 0)).toEqual({ score: 100, level: 'excellent' });
  });
  it('never goes below 35', () => {
    expect(healthScore(100 * GIB, 1e6, 1, 1)).toEqual({ score: 35, level: 'poor' });
  });
  it('rounds halves upwards at the level boundaries', () => {
    expect(healthScore(0, 0, 0.905, 0).score).toBe(90); // 89.5
    expect(healthScore(0, 0, 0.9051, 0).level).toBe('good');
    expect(healthScore(0, 0, 1.055, 0)).toEqual({ score: 75, level: 'good' }); // 74.5
    expect(healthScore(0, 0, 1.25, 0)).toEqual({ score: 55, level: 'fair' });
  });
});

describe('perfLevel', () => {
  it.each([
    [15, 'veryFast'],
    [15.01, 'fast'],
    [25, 'fast'],
    [35, 'normal'],
    [45, 'slow'],
    [45.01, 'verySlow'],
  ])('%s s is %s', (s, level) => expect(perfLevel(s)).toBe(level));
});

describe('shortCpuName', () => {
  it.each([
    ['AMD Ryzen 7 5800X 8-Core Processor', 'Ryzen 7 5800X'],
    ['Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz', 'i7-8700'],
    ['intel(r) core(tm) i5-1135G7 cpu @ 2.40GHz', 'i5-1135G7'],
    ['13th Gen Intel(R) Core(TM) i7-13700H', '13th Gen Intel Core i7-13700H'],
    ['AMD Ryzen 5 PRO 4650U with Radeon Graphics', 'Ryzen 5 PRO 4650U with Radeon Graphics'],
    ['', ''],
  ])('%s', (name, short) => expect(shortCpuName(name)).toBe(short));
});

describe('scanProgress', () => {
  it('adds the halves of both modules', () => {
    expect(scanProgress(rec('idle'), rec('idle'))).toBe(0);
    expect(scanProgress(rec('scanning', 0.5), rec('idle'))).toBe(0.25);
    expect(scanProgress(rec('results'), rec('scanning', 0.5))).toBe(0.75);
    // Scan Again from results: privacy counts as half done while junk scans.
    expect(scanProgress(rec('scanning', 0), rec('results'))).toBe(0.5);
  });
});

describe('driveTone', () => {
  it('warns above 80 % and alarms above 90 %', () => {
    expect(driveTone(0.85)).toBe('warn');
    expect(driveTone(0.95)).toBe('danger');
    expect(driveTone(0.8)).toBeUndefined();
  });
});

describe('otherPathsText', () => {
  it("names a volume's folder mounts, each kept left to right, and nothing for a volume without them", () => {
    expect(otherPathsText(en, { paths: [] })).toBe('');
    expect(otherPathsText(en, { paths: ['C:\\Mounts\\Backup', 'D:\\B'] })).toBe(
      'Also mounted at \u2066C:\\Mounts\\Backup\u2069, \u2066D:\\B\u2069',
    );
    expect(otherPathsText(ar, { paths: ['C:\\Mounts\\Backup'] })).toBe('مُركَّب أيضًا في \u2066C:\\Mounts\\Backup\u2069');
  });
});
