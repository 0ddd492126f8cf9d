import { describe, expect, it } from 'vitest';
import { clampMinutes, formatMbps, gauge, toMbps } from './logic';

describe('speed figures', () => {
  it('shows Mbps with the documented decimals', () => {
    expect(formatMbps(toMbps(12_500_000))).toBe('100');
    expect(formatMbps(toMbps(1_250_000))).toBe('10.0');
    expect(formatMbps(23.44)).toBe('23.4');
    expect(formatMbps(0)).toBe('0.0');
  });

  it('picks the gauge number by phase', () => {
    const base = { running: true, live: { ping: 23.44, down: 12_500_000 }, result: null };
    expect(gauge({ ...base, last: { phase: 'ping', percent: 0.3, value: 23.44 } })).toMatchObject({
      number: 23.44,
      unit: 'ms',
      ring: 0.3,
      color: '#4f46e5',
    });
    expect(gauge({ ...base, last: { phase: 'down', percent: 0.5, value: 1 } }).number).toBe(100);
    expect(gauge({ ...base, last: { phase: 'up', percent: 0.5, value: 1 } })).toMatchObject({ number: null, unit: '', color: '#8b5cf6' });
    const done = gauge({ running: false, last: null, live: {}, result: { pingMs: 5, jitterMs: 1, down: 1_250_000, up: 1, server: '' } });
    expect(done).toMatchObject({ number: 10, unit: 'Mbps', ring: 1 });
    expect(gauge({ running: false, last: null, live: {}, result: null })).toMatchObject({ number: null, ring: 0 });
  });

  it('clamps the custom minutes', () => {
    expect(clampMinutes('5000')).toBe(1440);
    expect(clampMinutes('')).toBe(0);
    expect(clampMinutes('abc')).toBe(0);
    expect(clampMinutes('45')).toBe(45);
    expect(clampMinutes('2.5')).toBe(2.5);
  });
});
