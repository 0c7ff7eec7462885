// Chromium's own account of a page's main thread: a trace through the DevTools protocol, summed
// by event name as self time on the thread's own clock (CPU time, which other processes on a
// busy machine do not inflate as they do wall time). For the CPU benchmarks.
import type { CDPSession } from 'playwright-core';

interface TraceEvent {
  name: string;
  ph: string;
  ts: number;
  dur?: number;
  tdur?: number;
  tid: number;
  pid: number;
  args?: { name?: string };
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Traces the page for `seconds`; its renderer main thread's busiest events, CPU ms per second. */
export async function busiestEvents(cdp: CDPSession, seconds: number, count = 12): Promise<[string, number][]> {
  const events: TraceEvent[] = [];
  const collect = ({ value }: { value: object[] }) => events.push(...(value as unknown as TraceEvent[]));
  cdp.on('Tracing.dataCollected', collect);
  const done = new Promise<void>((resolve) => cdp.once('Tracing.tracingComplete', () => resolve()));
  await cdp.send('Tracing.start', {
    transferMode: 'ReportEvents',
    traceConfig: {
      includedCategories: ['devtools.timeline', 'blink', 'cc', 'v8', 'v8.execute', 'toplevel', 'disabled-by-default-devtools.timeline'],
    },
  });
  await sleep(seconds * 1000);
  await cdp.send('Tracing.end');
  await done;
  cdp.off('Tracing.dataCollected', collect);
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  if (!main) return [];
  const onMain = events
    .filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.dur !== undefined)
    .sort((a, b) => a.ts - b.ts || b.dur! - a.dur!);
  // Self time: an event's thread time less that of the events directly inside it.
  const self = new Map<string, number>();
  const open: { name: string; end: number }[] = [];
  for (const e of onMain) {
    while (open.length && open[open.length - 1]!.end <= e.ts) open.pop();
    const cpu = e.tdur ?? e.dur!;
    const parent = open[open.length - 1];
    if (parent) self.set(parent.name, (self.get(parent.name) ?? 0) - cpu);
    self.set(e.name, (self.get(e.name) ?? 0) + cpu);
    open.push({ name: e.name, end: e.ts + e.dur! });
  }
  return [...self]
    .map(([name, us]) => [name, us / 1000 / seconds] as [string, number])
    .sort((a, b) => b[1] - a[1])
    .slice(0, count);
}
