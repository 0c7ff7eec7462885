// The report path: what one GateReport costs with eight present room-mates (meter listener,
// speaking rule, a level message to the eight, a speaking message when due), and how often the
// screen would be redrawn while the own speaking flag stays the same (it must be never).
// Run: npx vitest bench --run --project unit web/conversation/conversation.bench.ts
import { bench, describe } from 'vitest';
import type { GateReport } from '../gate/protocol.ts';
import { FakeRemote, settle } from './testing/fakes.ts';
import { Harness, layoutOf } from './testing/harness.ts';

const PERIOD_MS = 1024 / 48; // one report every 8 render quanta at 48 kHz
const MATES = ['m1', 'm2', 'm3', 'm4', 'm5', 'm6', 'm7', 'm8'];

async function conversationWithMates() {
  const layout = layoutOf(['m1', 'm2', 'm3', 'me', 'm4', 'm5', 'm6', 'm7', 'm8']);
  const h = new Harness({ layout });
  for (const id of MATES) h.room.remoteParticipants.set(id, new FakeRemote(id));
  await h.start();
  let sent = 0;
  // Count the sends instead of recording them, as a real data channel would take them.
  h.room.localParticipant.publishData = () => {
    sent++;
    return Promise.resolve();
  };
  h.convo.onMeter(() => {});
  return { h, sentCount: () => sent };
}

const talking: GateReport = { level: -31.25, voice: true, talking: true, open: true, shared: true };
const silent: GateReport = { ...talking, level: -70, voice: false, talking: false, open: false };

const steady = await conversationWithMates();
const flipping = await conversationWithMates();
let flip = false;

describe('report path, 8 room-mates', () => {
  bench('steady speaking flag (level message each report, speaking message every 2 s)', () => {
    steady.h.clock += PERIOD_MS;
    steady.h.engine.onReport(talking);
  });

  bench('flag flips on every report (speaking message and people rebuild each time)', () => {
    // 200 ms steps: each report crosses the 100 ms window, so the flag flips every time.
    flipping.h.clock += 200;
    flip = !flip;
    flipping.h.engine.onReport(flip ? talking : silent);
  });
});

// The redraw count, on the page clock: a minute of reports with the flag held on.
{
  const { h, sentCount } = await conversationWithMates();
  await settle();
  h.engine.onReport(talking); // turns the flag on
  const reports = Math.round(60_000 / PERIOD_MS);
  const before = h.states.length;
  const sentBefore = sentCount();
  for (let i = 0; i < reports; i++) {
    h.clock += PERIOD_MS;
    h.engine.onReport({ ...talking, level: -31 - (i % 5) });
  }
  const notifications = h.states.length - before;
  const seconds = (reports * PERIOD_MS) / 1000;
  console.log(
    `steady flag: ${reports} reports over ${seconds.toFixed(1)} s of page clock -> ` +
      `${(notifications / seconds).toFixed(2)} state notifications/s, ` +
      `${((sentCount() - sentBefore) / seconds).toFixed(2)} data messages/s`,
  );
}
