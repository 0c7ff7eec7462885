// Cost of one 128-frame render quantum of the gate processor, with 0, 1 and 8 room-mates whose
// reports are always fresh (each mate reports once per 8 quanta, as over the media room).
// Run: npx vitest bench --project unit --run web/gate
import { afterAll, bench, describe } from 'vitest';
import { GateProcessor } from './gateProcessor.ts';

const RATE = 48_000;
const FRAMES = 128;
const BUDGET_NS = (FRAMES / RATE) * 1e9; // 2.667 ms of audio per quantum
const QUANTA_PER_ITERATION = 1_024;

interface Rig {
  render(): void;
}

function rig(mates: number): Rig {
  const clock = { sampleRate: RATE, currentTime: 0 };
  let reports = 0;
  const processor = new GateProcessor(clock, () => reports++);
  const ids = Array.from({ length: mates }, (_, i) => `mate-${i}`);
  const above = ids.slice(0, mates >> 1);
  processor.handleMessage({ type: 'config', above, mates: ids, muted: false });
  const input = Float32Array.from({ length: FRAMES }, (_, i) => 0.2 * Math.sin(i / 3));
  const inputs = [[input]];
  const outputs = [[new Float32Array(FRAMES)]];
  // The reports as the port hands them over (copying them is the platform's work).
  const messages = ids.map((id, i) => ({
    type: 'peer',
    id,
    report: { level: -40 - i, voice: i % 2 === 0, talking: false, muted: false },
  }));
  let quantum = 0;
  return {
    render() {
      if (quantum % 8 === 0) {
        for (const message of messages) processor.handleMessage(message);
      }
      processor.process(inputs, outputs);
      clock.currentTime += FRAMES / RATE;
      quantum++;
    },
  };
}

const measured = new Map<number, { ns: number; quanta: number }>();

describe('gate processor, one render quantum at 48,000 Hz', () => {
  for (const mates of [0, 1, 8]) {
    const r = rig(mates);
    for (let i = 0; i < 20_000; i++) r.render(); // past the learning start-up and the JIT
    const total = { ns: 0, quanta: 0 };
    measured.set(mates, total);
    const renderMany = () => {
      const start = process.hrtime.bigint();
      for (let i = 0; i < QUANTA_PER_ITERATION; i++) r.render();
      total.ns += Number(process.hrtime.bigint() - start);
      total.quanta += QUANTA_PER_ITERATION;
    };
    bench(`${mates} mates, ${QUANTA_PER_ITERATION} quanta`, renderMany, { time: 2_000 });
  }
});

afterAll(() => {
  const lines = [...measured].map(([mates, { ns, quanta }]) => {
    const perQuantum = ns / quanta;
    const share = (100 * perQuantum) / BUDGET_NS;
    const cost = perQuantum.toFixed(0).padStart(6);
    return `  ${String(mates).padStart(2)} mates: ${cost} ns per quantum, ${share.toFixed(4)} %`;
  });
  const budget = (BUDGET_NS / 1e6).toFixed(3);
  const title = `gate processor, per 128-frame quantum (share of its ${budget} ms budget):`;
  console.log([title, ...lines].join('\n'));
});
