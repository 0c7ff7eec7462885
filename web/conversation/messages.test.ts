import { describe, expect, it } from 'vitest';
import type { GateReport } from '../gate/protocol.ts';
import { decodeMessage, encodeLevel, encodeSpeaking } from './messages.ts';

const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);
const bytes = (value: string) => new TextEncoder().encode(value);
const report = (level: number, voice = true, talking = false): GateReport => ({
  level,
  voice,
  talking,
  open: false,
  shared: true,
});

describe('encoding', () => {
  it.each([
    [-42.25, '-42.2'],
    [-42.26, '-42.3'],
    [-42.24, '-42.2'],
    [-100, '-100'],
    [-0.04, '0'],
    [-7.05, '-7'],
    [3.45, '3.5'],
  ])('sends the level %d dBFS as %s (half rounded upward)', (level, sent) => {
    expect(text(encodeLevel(report(level), false))).toBe(`{"l":${sent},"v":1,"t":0,"m":0}`);
  });

  it('writes compact JSON with the keys in order and flags as 0 or 1', () => {
    expect(text(encodeLevel(report(-42.3, true, true), false))).toBe(
      '{"l":-42.3,"v":1,"t":1,"m":0}',
    );
    expect(text(encodeLevel(report(-80, false, false), true))).toBe('{"l":-80,"v":0,"t":0,"m":1}');
    expect(text(encodeSpeaking(true, false))).toBe('{"s":1,"m":0}');
    expect(text(encodeSpeaking(false, true))).toBe('{"s":0,"m":1}');
  });
});

describe('decoding', () => {
  it.each([
    ['{"s":1,"m":0}', true, false],
    ['{"s":0,"m":1}', false, true],
    ['{"s":true,"m":true}', false, false],
    ['{"s":"1","m":"1"}', false, false],
    ['{"s":1.0,"m":2}', true, false],
    ['{}', false, false],
  ])('reads the speaking message %s as speaking %s, muted %s', (payload, speaking, muted) => {
    expect(decodeMessage('spk', bytes(payload))).toEqual({ topic: 'spk', speaking, muted });
  });

  it('reads a level message into the PeerReport the gate takes', () => {
    expect(decodeMessage('lvl', bytes('{"l":-42.3,"v":1,"t":0,"m":true}'))).toEqual({
      topic: 'lvl',
      report: { level: -42.3, voice: true, talking: false, muted: false },
    });
    const sent = encodeLevel(report(-31.25, false, true), true);
    expect(decodeMessage('lvl', sent)).toEqual({
      topic: 'lvl',
      report: { level: -31.2, voice: false, talking: true, muted: true },
    });
  });

  it.each<[string, string | undefined, string | Uint8Array]>([
    ['another topic', 'chat', '{"s":1,"m":0}'],
    ['no topic', undefined, '{"s":1,"m":0}'],
    ['bytes that are not UTF-8', 'spk', new Uint8Array([0x7b, 0xff, 0x7d])],
    ['text that is not JSON', 'spk', '{"s":1'],
    ['JSON null', 'spk', 'null'],
    ['a JSON number', 'spk', '1'],
    ['a JSON list', 'spk', '[1,0]'],
    ['a JSON string', 'lvl', '"x"'],
    ['a level message without a level', 'lvl', '{"v":1,"t":1,"m":0}'],
    ['a level message whose level is text', 'lvl', '{"l":"-40","v":1,"t":1,"m":0}'],
  ])('rejects %s', (_case, topic, payload) => {
    const data = typeof payload === 'string' ? bytes(payload) : payload;
    expect(decodeMessage(topic, data)).toBeNull();
  });
});
