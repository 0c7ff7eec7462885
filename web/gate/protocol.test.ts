import { describe, expect, it } from 'vitest';
import { decodeGateMessage } from './protocol.ts';

const report = { level: -31.4, voice: true, talking: false, muted: false };

describe('decodeGateMessage', () => {
  it.each([
    {
      what: 'a config',
      data: { type: 'config', above: ['a'], mates: ['a', 'b'], muted: true, extra: 1 },
      message: { type: 'config', above: ['a'], mates: ['a', 'b'], muted: true },
    },
    {
      what: 'a config without mates',
      data: { type: 'config', above: [], mates: [], muted: false },
      message: { type: 'config', above: [], mates: [], muted: false },
    },
    {
      what: 'a peer report at the floor',
      data: { type: 'peer', id: 'b', report: { ...report, level: -100, extra: 'x' } },
      message: { type: 'peer', id: 'b', report: { ...report, level: -100 } },
    },
  ])('reads $what, keeping only its own fields', ({ data, message }) => {
    expect(decodeGateMessage(data)).toEqual(message);
  });

  it.each([
    { what: 'nothing', data: undefined },
    { what: 'a string', data: 'config' },
    { what: 'a record without type', data: { mates: [] } },
    { what: 'another type', data: { type: 'report', ...report } },
    { what: 'a config without muted', data: { type: 'config', above: [], mates: [] } },
    { what: 'a config muted as text', data: { type: 'config', above: [], mates: [], muted: 'no' } },
    { what: 'a numeric mate', data: { type: 'config', above: [], mates: [7], muted: false } },
    { what: 'a config with above missing', data: { type: 'config', mates: ['b'], muted: false } },
    { what: 'a peer without id', data: { type: 'peer', report } },
    { what: 'a peer with a numeric id', data: { type: 'peer', id: 7, report } },
    { what: 'a peer without report', data: { type: 'peer', id: 'b' } },
    ...[NaN, Infinity, -Infinity, '-20', null].map((level) => ({
      what: `a level of ${String(level)}`,
      data: { type: 'peer', id: 'b', report: { ...report, level } },
    })),
    ...(['voice', 'talking', 'muted'] as const).flatMap((flag) =>
      [1, 'true', undefined].map((value) => ({
        what: `${flag} as ${String(value)}`,
        data: { type: 'peer', id: 'b', report: { ...report, [flag]: value } },
      })),
    ),
  ])('rejects $what', ({ data }) => {
    expect(decodeGateMessage(data)).toBeNull();
  });
});
