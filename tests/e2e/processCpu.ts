// CPU time of a browser's whole process tree, read from /proc: for the CPU benchmark. A browser
// is found by its profile folder (the one process started with that --user-data-dir and no
// --type); every descendant counts, and the renderer's threads are told apart by their names.
import { readFileSync, readdirSync } from 'node:fs';

/** Clock ticks per second of /proc's CPU times (USER_HZ, 100 on Linux). */
const TICKS_PER_SECOND = 100;

interface ProcStat {
  pid: number;
  ppid: number;
  /** Start time in ticks after boot: tells a pid that was reused from the one seen before. */
  start: number;
  /** User plus system time, in ticks. */
  cpu: number;
}

/** Fields of /proc/<pid>/stat (or a task's stat); null when it is gone. */
function readStat(path: string): (ProcStat & { name: string }) | null {
  let text: string;
  try {
    text = readFileSync(path, 'latin1');
  } catch {
    return null;
  }
  // The name is in parentheses and may itself hold spaces or parentheses.
  const open = text.indexOf('(');
  const close = text.lastIndexOf(')');
  const fields = text.slice(close + 2).split(' ');
  // fields[0] is field 3 (state): ppid is field 4, utime 14, stime 15, starttime 22.
  return {
    pid: Number(text.slice(0, open)),
    name: text.slice(open + 1, close),
    ppid: Number(fields[1]),
    cpu: Number(fields[11]) + Number(fields[12]),
    start: Number(fields[19]),
  };
}

/** The command line as one text: Chromium's child processes rewrite theirs with spaces. */
function readCmdline(pid: number): string {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'latin1').replaceAll('\0', ' ');
  } catch {
    return '';
  }
}

function allProcesses(): ProcStat[] {
  const list: ProcStat[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readStat(`/proc/${entry}/stat`);
    if (stat) list.push(stat);
  }
  return list;
}

/** The kind of a browser process, from its --type switch (utility processes by their name). */
function kindOf(pid: number): string {
  const line = readCmdline(pid);
  const type = /--type=(\S+)/.exec(line)?.[1];
  if (!type) return 'browser';
  if (type === 'utility') {
    const sub = /--utility-sub-type=(\S+)/.exec(line)?.[1]?.split('.').pop() ?? 'utility';
    return sub === 'NetworkService' ? 'network' : sub === 'AudioService' ? 'audio' : sub;
  }
  return type;
}

/** One reading of a browser: CPU ticks so far by process, and by thread of its renderers. */
export interface TreeReading {
  at: number;
  /** `${pid}:${start}` → kind and ticks. */
  processes: Map<string, { kind: string; cpu: number }>;
  /** `${tid}:${start}` → thread name and ticks, of every renderer process. */
  rendererThreads: Map<string, { name: string; main: boolean; cpu: number }>;
}

/** Finds the browser started with this profile folder; throws when there is none. */
export function browserPid(profile: string): number {
  for (const p of allProcesses()) {
    const line = readCmdline(p.pid);
    if (line.includes(`--user-data-dir=${profile} `) && !line.includes('--type=')) {
      return p.pid;
    }
  }
  throw new Error(`No browser runs with the profile ${profile}.`);
}

const kinds = new Map<string, string>();

export function readTree(root: number): TreeReading {
  const all = allProcesses();
  const children = new Map<number, ProcStat[]>();
  for (const p of all) children.set(p.ppid, [...(children.get(p.ppid) ?? []), p]);
  const rootStat = all.find((p) => p.pid === root);
  const reading: TreeReading = { at: performance.now(), processes: new Map(), rendererThreads: new Map() };
  const queue = rootStat ? [rootStat] : [];
  while (queue.length > 0) {
    const p = queue.shift()!;
    queue.push(...(children.get(p.pid) ?? []));
    const key = `${p.pid}:${p.start}`;
    let kind = kinds.get(key);
    if (kind === undefined) {
      kind = kindOf(p.pid);
      kinds.set(key, kind);
    }
    reading.processes.set(key, { kind, cpu: p.cpu });
    if (kind !== 'renderer') continue;
    let tasks: string[] = [];
    try {
      tasks = readdirSync(`/proc/${p.pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tasks) {
      const t = readStat(`/proc/${p.pid}/task/${tid}/stat`);
      if (t) reading.rendererThreads.set(`${t.pid}:${t.start}`, { name: t.name, main: t.pid === p.pid, cpu: t.cpu });
    }
  }
  return reading;
}

/** CPU between two readings, in % of one core, by process kind and for named renderer threads. */
export interface TreeUse {
  total: number;
  byKind: Record<string, number>;
  rendererMain: number;
  compositor: number;
  /** The renderer's threads by name (threads of one name summed). */
  rendererThreads: Record<string, number>;
}

/** The median of the CPU figures of several windows (the mean of the middle two for an even count). */
export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

export function cpuBetween(before: TreeReading, after: TreeReading): TreeUse {
  const seconds = (after.at - before.at) / 1000;
  const percent = (ticks: number) => (ticks / TICKS_PER_SECOND / seconds) * 100;
  const use: TreeUse = { total: 0, byKind: {}, rendererMain: 0, compositor: 0, rendererThreads: {} };
  for (const [key, now] of after.processes) {
    const was = before.processes.get(key)?.cpu ?? 0;
    const p = percent(now.cpu - was);
    use.total += p;
    use.byKind[now.kind] = (use.byKind[now.kind] ?? 0) + p;
  }
  for (const [key, now] of after.rendererThreads) {
    const p = percent(now.cpu - (before.rendererThreads.get(key)?.cpu ?? 0));
    if (now.main) use.rendererMain += p;
    if (now.name === 'Compositor') use.compositor += p;
    const name = now.main ? '(main)' : now.name;
    use.rendererThreads[name] = (use.rendererThreads[name] ?? 0) + p;
  }
  return use;
}
