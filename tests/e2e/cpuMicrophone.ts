// The microphone signal of the CPU benchmarks: speech made with espeak-ng, with pauses, over
// quiet noise, looped by the fake capture device.
import { dbToGain, speak, type Signal } from './speech.ts';

/** Speech at a −12 dBFS peak, with pauses, over noise at −75 dBFS: about half of it talk. */
export function microphoneSignal(): Signal {
  const lines = [
    'We should take the bridge before the others reach it.',
    'Wait for me at the tower, I am almost out of ammunition.',
  ].map((text) => speak({ text, voice: 'en-us' }, -12));
  const rate = lines[0]!.rate;
  const gap = Math.round(rate * 3.5);
  const length = lines.reduce((n, line) => n + line.samples.length + gap, 0);
  const samples = new Float32Array(length);
  let at = gap / 2;
  for (const line of lines) {
    samples.set(line.samples, at);
    at += line.samples.length + gap;
  }
  let state = 7;
  const floor = dbToGain(-75);
  for (let i = 0; i < length; i++) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    samples[i]! += floor * (state / 2 ** 31 - 1);
  }
  return { rate, samples };
}
