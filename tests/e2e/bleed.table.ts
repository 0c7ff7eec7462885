// Benchmark: same-room bleed end to end, with the level messages between the mates delayed at
// the server by 0, 60 and 120 ms. Prints a table; asserts nothing. Run: tests/e2e/bleed-table.sh
// (TOLVANY_BLEED_RUNS=n measures each scene with mates n times, default 3; TOLVANY_TEST_AUDIO_SLIP=1
// makes the audio clocks slip, see audioSlip.ts.)
import { availableParallelism, loadavg } from 'node:os';
import { afterAll, beforeAll, it } from 'vitest';
import { AUDIO_SLIP } from './audioSlip.ts';
import {
  BLEED_DB,
  IN_STEP_MS,
  MAX_LEVEL_GAP_MS,
  MIN_DELIVERED,
  ROOM_NOISE_DB,
  dbOf,
  delayLevels,
  makeMates,
  newConversation,
  playInStep,
  startBleedRig,
  wholeOf,
  type BleedRig,
  type Heard,
  type Scene,
} from './bleed.ts';

const DELAYS_MS = [0, 60, 120];
const RUNS = Number(process.env.TOLVANY_BLEED_RUNS ?? 3);
if (!Number.isInteger(RUNS) || RUNS < 1) throw new Error('TOLVANY_BLEED_RUNS must be a whole number, 1 or more.');

let rig: BleedRig;
beforeAll(async () => {
  rig = await startBleedRig();
});
afterAll(async () => {
  await rig?.close();
});

/** One conversation's measurements. */
interface Row {
  label: string;
  /** Each one talking alone without mates, in the same conversation: the talkers' references. */
  reference: { ada: Heard; bob: Heard };
  adaTalks: Heard[];
  bobTalks: Heard[];
  /** Both talking, right after Ada and Bob became mates: their gates have learnt nothing. */
  bothFirst: Heard[];
  /** Both talking, after each talked alone. */
  bothLater: Heard[];
}

/** Scenes played, and played again because the microphones did not start in step. */
const played = { scenes: 0, again: 0 };

async function measure(code: string, scene: Scene): Promise<Heard> {
  const heard = await playInStep(rig, code, scene);
  played.scenes += heard.played;
  played.again += heard.played - 1;
  return heard;
}

const median = (values: number[]): number => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
};

const fixed = (value: number, digits: number): string =>
  value === -Infinity ? '-inf' : value.toFixed(digits).replace(/^-(0\.0*)$/, '$1');

/** The median of the values, with their range when there are several. */
function summary(values: number[], digits: number): string {
  const text = fixed(median(values), digits);
  if (values.length < 2) return text;
  return `${text} [${fixed(Math.min(...values), digits)}, ${fixed(Math.max(...values), digits)}]`;
}

/** The silent one's energy relative to the talker's, in dB, with the silent track's floor. */
function bleed(runs: Heard[], talker: 'ada' | 'bob'): string {
  const silent = talker === 'ada' ? 'bob' : 'ada';
  const floors = runs.map((h) => dbOf(h[silent].floor / h[talker].sum));
  return `${summary(runs.map((h) => dbOf(h[silent].sum / h[talker].sum)), 1)} (floor ${fixed(median(floors), 1)})`;
}

/** Each one's share of what Cyd received from the two, in %. */
function shares(runs: Heard[]): string {
  const share = (h: Heard) => (100 * wholeOf(h, 'ada')) / (wholeOf(h, 'ada') + wholeOf(h, 'bob'));
  const ada = runs.map(share);
  return `${summary(ada, 0)} / ${summary(ada.map((a) => 100 - a), 0)}`;
}

it('prints the bleed table', async () => {
  const rows: Row[] = [];
  let unmated: Row | undefined;
  for (const delay of DELAYS_MS) {
    const code = await newConversation(rig);
    const reference = { ada: await measure(code, 'adaTalks'), bob: await measure(code, 'bobTalks') };
    if (!unmated) {
      const both = await measure(code, 'bothTalk');
      const { ada, bob } = reference;
      unmated = { label: 'no mates', reference, adaTalks: [ada], bobTalks: [bob], bothFirst: [both], bothLater: [both] };
    }
    await makeMates(rig, code);
    delayLevels(rig, delay);
    const row: Row = { label: `mates, +${delay} ms`, reference, adaTalks: [], bobTalks: [], bothFirst: [], bothLater: [] };
    row.bothFirst.push(await measure(code, 'bothTalk'));
    for (let run = 0; run < RUNS; run++) {
      row.adaTalks.push(await measure(code, 'adaTalks'));
      row.bobTalks.push(await measure(code, 'bobTalks'));
      row.bothLater.push(await measure(code, 'bothTalk'));
    }
    delayLevels(rig, 0);
    rows.push(row);
  }

  const columns = [
    'level messages',
    "Bob's bleed vs Ada, Ada talks (dB)",
    'Ada vs no mates (dB)',
    "Ada's bleed vs Bob, Bob talks (dB)",
    'Bob vs no mates (dB)',
    'both talk, first: Ada / Bob (%)',
    'both talk, later: Ada / Bob (%)',
  ];
  const lines = [unmated!, ...rows].map((row) => [
    row.label,
    bleed(row.adaTalks, 'ada'),
    summary(row.adaTalks.map((h) => dbOf(wholeOf(h, 'ada') / wholeOf(row.reference.ada, 'ada'))), 2),
    bleed(row.bobTalks, 'bob'),
    summary(row.bobTalks.map((h) => dbOf(wholeOf(h, 'bob') / wholeOf(row.reference.bob, 'bob'))), 2),
    shares(row.bothFirst),
    shares(row.bothLater),
  ]);
  const widths = columns.map((c, i) => Math.max(c.length, ...lines.map((l) => l[i]!.length)));
  const format = (cells: string[]) => cells.map((cell, i) => cell.padEnd(widths[i]!)).join(' | ');
  const all = [unmated!, ...rows].flatMap((row) => [...row.adaTalks, ...row.bobTalks, ...row.bothFirst, ...row.bothLater]);
  const delivered = all.flatMap((h) => [h.delivered.ada, h.delivered.bob]);
  const slips = all.flatMap((h) => [h.clocks.ada, h.clocks.bob]);
  const gaps = rows.flatMap((row) => [...row.adaTalks, ...row.bobTalks, ...row.bothFirst, ...row.bothLater]).map((h) =>
    Math.max(h.levelGapsMs.ada, h.levelGapsMs.bob),
  );
  console.log(
    [
      '',
      `Same-room bleed as Cyd receives it. Ada and Bob are mates (Bob ranks above); each one's microphone hears the`,
      `other ${-BLEED_DB} dB down, over its own hiss at ${ROOM_NOISE_DB} dBFS. Energy of the audio received in Cyd's page;`,
      `median [min, max] of ${RUNS} run(s) per conversation ("first": once, right after they became mates). "floor":`,
      'the silent track at the power it had just before the scene. Level messages delayed at the server as given.',
      "Talkers' energies (vs no mates, both talk) count per share of the clip that reached the gate.",
      format(columns),
      widths.map((w) => '-'.repeat(w)).join('-|-'),
      ...lines.map(format),
      '',
      `Ada's and Bob's microphones apart in wall time by at most ${fixed(median(all.map((h) => h.alignmentMs)), 1)} ms in the ` +
        `median scene, ${fixed(Math.max(...all.map((h) => h.alignmentMs)), 1)} ms in the worst; ${played.again} of ${played.scenes} ` +
        `scenes were not in step (${IN_STEP_MS} ms, ${100 * MIN_DELIVERED} % of each clip delivered, level messages at most ` +
        `${MAX_LEVEL_GAP_MS} ms apart) and played again.`,
      `Clips delivered: ${fixed(100 * median(delivered), 1)} % in the median, ${fixed(100 * Math.min(...delivered), 1)} % at least. ` +
        `Audio clocks slipped per clip: ${fixed(median(slips.map((s) => s.slipMs)), 0)} ms in ${median(slips.map((s) => s.steps))} ` +
        `steps in the median, ${fixed(Math.max(...slips.map((s) => s.slipMs)), 0)} ms at most` +
        `${AUDIO_SLIP ? ' (the slip test option on)' : ''}. Level messages at most ${fixed(median(gaps), 0)} ms apart in the ` +
        `median scene with mates, ${fixed(Math.max(...gaps), 0)} ms in the worst.`,
      `Load average at the end: ${loadavg().map((l) => l.toFixed(1)).join(', ')} (${availableParallelism()} cores).`,
      '',
    ].join('\n'),
  );
});
