import { describe, expect, it } from 'vitest';
import { meterWidth } from './LevelMeter.tsx';

describe('the meter width', () => {
  it.each([
    [-100, 0],
    [-60.5, 0],
    [-60, 0],
    [-45, 25],
    [-30, 50],
    [-0.6, 99],
    [0, 100],
    [6, 100],
  ])('is linear in dB between -60 and 0 dBFS, clamped outside: %d dBFS gives %d%%', (level, width) => {
    expect(meterWidth(level)).toBeCloseTo(width, 9);
  });
});
