import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { debouncedSaver, logicalPosition } from './logic';

describe('widget position', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('converts to logical pixels, halves upward', () => {
    expect(logicalPosition(1500, 900, 1.5)).toEqual([1000, 600]);
    expect(logicalPosition(-7.5, 10.5, 1)).toEqual([-7, 11]);
  });

  it('saves once, 400 ms after the last of many moves', () => {
    const save = vi.fn();
    const saver = debouncedSaver(save);
    for (let i = 0; i < 20; i++) {
      saver.moved(100 + i, 50, 1);
      vi.advanceTimersByTime(100);
    }
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(299);
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(save).toHaveBeenCalledTimes(1);
    expect(save).toHaveBeenCalledWith(119, 50);
  });
});
