// Microphone signals for the fake capture device, written as WAV files at test time (Chromium
// plays a file given with --use-file-for-fake-audio-capture in a loop). Nothing large is kept
// in the repository.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const SAMPLE_RATE = 48_000;

/** 16-bit mono PCM WAV of the samples (-1 to 1). */
export function wavBytes(samples: Float32Array, rate = SAMPLE_RATE): Buffer {
  const data = Buffer.alloc(samples.length * 2);
  samples.forEach((sample, i) => {
    data.writeInt16LE(Math.round(Math.max(-1, Math.min(1, sample)) * 32767), i * 2);
  });
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVE', 8);
  header.write('fmt ', 12);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

/** A repeatable noise source, so that every run hears the same signal. */
function noise(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 31 - 1;
  };
}

const dbToAmplitude = (db: number) => 10 ** (db / 20);

/**
 * Talk-like bursts: a voiced 150 Hz tone with harmonics, 300 ms on and 200 ms off, about
 * −18 dBFS while on, over a −75 dBFS noise floor. The gate takes the bursts for voice, and the
 * gaps are shorter than the time a speaking flag outlasts the voice.
 */
export function talkSamples(seconds: number): Float32Array {
  const samples = new Float32Array(Math.round(seconds * SAMPLE_RATE));
  const hiss = noise(1);
  const floor = dbToAmplitude(-75);
  const voiced = dbToAmplitude(-15);
  for (let i = 0; i < samples.length; i++) {
    const t = i / SAMPLE_RATE;
    const inCycle = t % 0.5;
    // 10 ms ramps at both ends of a burst, so that it does not click.
    const envelope = inCycle < 0.3 ? Math.min(1, inCycle / 0.01, (0.3 - inCycle) / 0.01) : 0;
    let tone = 0;
    for (let h = 1; h <= 4; h++) tone += Math.sin(2 * Math.PI * 150 * h * t) / h;
    samples[i] = (voiced * envelope * tone) / 2 + floor * hiss();
  }
  return samples;
}

/** A quiet room: noise at −75 dBFS, which the gate never takes for voice. */
export function quietSamples(seconds: number): Float32Array {
  const samples = new Float32Array(Math.round(seconds * SAMPLE_RATE));
  const hiss = noise(2);
  const floor = dbToAmplitude(-75);
  for (let i = 0; i < samples.length; i++) samples[i] = floor * hiss();
  return samples;
}

/** Writes the two signals into `dir`; returns their paths. */
export function writeMicrophoneFiles(dir: string): { talk: string; quiet: string } {
  const talk = join(dir, 'talk.wav');
  const quiet = join(dir, 'quiet.wav');
  writeFileSync(talk, wavBytes(talkSamples(6)));
  writeFileSync(quiet, wavBytes(quietSamples(6)));
  return { talk, quiet };
}
