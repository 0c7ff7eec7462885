// Synthetic speech for microphone signals, made at test time with espeak-ng (nothing large is
// kept in the repository), and the arithmetic of mixing signals as one room's air would.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** Mono samples from -1 to 1 at a sample rate. */
export interface Signal {
  rate: number;
  samples: Float32Array;
}

export const dbToGain = (db: number): number => 10 ** (db / 20);

/** The samples of a 16-bit PCM mono WAV file. */
export function readWav(bytes: Buffer): Signal {
  if (bytes.toString('ascii', 0, 4) !== 'RIFF' || bytes.toString('ascii', 8, 12) !== 'WAVE') {
    throw new Error('Not a WAV file.');
  }
  let rate = 0;
  for (let at = 12; at + 8 <= bytes.length; ) {
    const id = bytes.toString('ascii', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    const body = at + 8;
    if (id === 'fmt ') {
      const format = bytes.readUInt16LE(body);
      const channels = bytes.readUInt16LE(body + 2);
      const bits = bytes.readUInt16LE(body + 14);
      if (format !== 1 || channels !== 1 || bits !== 16) {
        throw new Error(`Only 16-bit PCM mono WAV is read (format ${format}, ${channels} channels, ${bits} bits).`);
      }
      rate = bytes.readUInt32LE(body + 4);
    } else if (id === 'data') {
      if (rate === 0) throw new Error('WAV data before its format.');
      // A writer that streams may leave the size open: take what is there.
      const end = Math.min(bytes.length, body + size);
      const samples = new Float32Array(Math.floor((end - body) / 2));
      for (let i = 0; i < samples.length; i++) samples[i] = bytes.readInt16LE(body + 2 * i) / 32768;
      return { rate, samples };
    }
    at = body + size + (size % 2);
  }
  throw new Error('WAV file without data.');
}

export interface Utterance {
  text: string;
  /** An espeak-ng voice, e.g. "en-us". */
  voice: string;
  /** Pitch, 0 to 99 (espeak-ng's default is 50). */
  pitch?: number;
}

/**
 * Speaks `text` with espeak-ng and returns it with its loudest sample at `peakDb` dBFS and the
 * silence espeak-ng leaves at both ends trimmed.
 */
export function speak(utterance: Utterance, peakDb: number): Signal {
  const dir = mkdtempSync(join(tmpdir(), 'tolvany-speech-'));
  try {
    const file = join(dir, 'speech.wav');
    const args = ['-v', utterance.voice, '-p', String(utterance.pitch ?? 50), '-w', file, utterance.text];
    const run = spawnSync('espeak-ng', args, { encoding: 'utf8' });
    if (run.error || run.status !== 0) {
      const why = run.error ? run.error.message : run.stderr.trim();
      throw new Error(`espeak-ng could not speak (scripts/install-deps.sh --test installs it): ${why}`);
    }
    const { rate, samples } = readWav(readFileSync(file));
    let first = 0;
    let last = samples.length - 1;
    while (first < last && Math.abs(samples[first]!) < 1e-3) first++;
    while (last > first && Math.abs(samples[last]!) < 1e-3) last--;
    const trimmed = samples.slice(first, last + 1);
    const peak = trimmed.reduce((max, x) => Math.max(max, Math.abs(x)), 0);
    if (peak === 0) throw new Error(`espeak-ng gave silence for "${utterance.text}".`);
    const scale = dbToGain(peakDb) / peak;
    for (let i = 0; i < trimmed.length; i++) trimmed[i]! *= scale;
    return { rate, samples: trimmed };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The sum of signals of one rate, each with a gain in dB; as long as the longest. */
export function mix(parts: readonly { signal: Signal; gainDb: number }[]): Signal {
  const rate = parts[0]?.signal.rate;
  if (rate === undefined) throw new Error('Nothing to mix.');
  if (parts.some((p) => p.signal.rate !== rate)) throw new Error('Signals of different rates.');
  const samples = new Float32Array(Math.max(...parts.map((p) => p.signal.samples.length)));
  for (const { signal, gainDb } of parts) {
    const gain = dbToGain(gainDb);
    signal.samples.forEach((x, i) => {
      samples[i]! += gain * x;
    });
  }
  return { rate, samples };
}

export const secondsOf = (signal: Signal): number => signal.samples.length / signal.rate;
