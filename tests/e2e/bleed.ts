// Same-room bleed, measured end to end: Ada and Bob sit in one room, so Bob's microphone also
// hears Ada's voice, 15 dB down; Cyd is elsewhere and hears both through the media server. Each
// microphone plays synthetic speech at an agreed wall-clock time, and Cyd's page meters what it
// receives from each. Shared by the end-to-end test and the benchmark that prints the table.
import { eventually } from '../support/eventually.ts';
import {
  clipReport,
  hasMicrophone,
  loadClip,
  meterReadings,
  playClip,
  scheduledAudioScript,
  type ClipReport,
  type ClockSlip,
  type MeterReading,
} from './scheduledAudio.ts';
import { mix, secondsOf, speak, type Signal } from './speech.ts';
import { identitiesBySid, Participant, playbackVolumes, startStack, type Stack } from './stack.ts';
import { peopleOf } from './screen.ts';

/** How much quieter a mate's voice reaches the other mate's microphone than their own. */
export const BLEED_DB = -15;
/** The loudest sample of each voice at its own microphone. */
const PEAK_DB = -6;
/** Each microphone's hiss, its own noise: a quiet room. */
export const ROOM_NOISE_DB = -70;
/** From scheduling the clips to their start: room for the pages to be told. */
const LEAD_MS = 1_500;
/**
 * After a clip ends, until everything of it has reached Cyd: the gate's look-ahead and hang,
 * the transport and the receiver's jitter buffer, with room to spare.
 */
const TAIL_MS = 1_500;
/** The lead-in counts as the floor up to this long before the clips start. */
const PREROLL_MARGIN_MS = 300;

/** What the mates' microphones hear in one scene: one of them talks, or both at once. */
export type Scene = 'adaTalks' | 'bobTalks' | 'bothTalk';

export interface BleedRig {
  stack: Stack;
  ada: Participant;
  bob: Participant;
  cyd: Participant;
  /** Each scene's microphone signals of Ada and Bob, over their hiss (Cyd's hears only hiss). */
  clips: Record<Scene, { ada: Signal; bob: Signal }>;
  close(): Promise<void>;
}

/** The two voices, spoken at test time. */
function voices(): { ada: Signal; bob: Signal } {
  return {
    ada: speak({ voice: 'en-us', text: 'The quick brown fox jumps over the lazy dog, then runs all the way back home.' }, PEAK_DB),
    bob: speak({ voice: 'en-us+f3', pitch: 60, text: 'Seven silver spoons lay on the table beside a bowl of warm tomato soup.' }, PEAK_DB),
  };
}

export async function startBleedRig(): Promise<BleedRig> {
  const { ada: adaVoice, bob: bobVoice } = voices();
  const clips: BleedRig['clips'] = {
    adaTalks: {
      ada: adaVoice,
      bob: mix([{ signal: adaVoice, gainDb: BLEED_DB }]),
    },
    bobTalks: {
      ada: mix([{ signal: bobVoice, gainDb: BLEED_DB }]),
      bob: bobVoice,
    },
    bothTalk: {
      ada: mix([{ signal: adaVoice, gainDb: 0 }, { signal: bobVoice, gainDb: BLEED_DB }]),
      bob: mix([{ signal: bobVoice, gainDb: 0 }, { signal: adaVoice, gainDb: BLEED_DB }]),
    },
  };
  const stack = await startStack();
  try {
    const launch = (name: string, noiseSeed: number, meter: boolean) =>
      Participant.launch(stack, name, stack.microphones.quiet, {
        initScript: scheduledAudioScript({ meter, noiseDb: ROOM_NOISE_DB, noiseSeed }),
      });
    const [ada, bob, cyd] = await Promise.all([launch('Ada', 1, false), launch('Bob', 2, false), launch('Cyd', 3, true)]);
    return {
      stack,
      ada,
      bob,
      cyd,
      clips,
      async close() {
        await Promise.all([ada, bob, cyd].map((p) => p.close()));
        await stack.close();
      },
    };
  } catch (error) {
    await stack.close();
    throw error;
  }
}

/**
 * A new conversation of the three, nobody in a room yet: every page opened afresh, Ada starts,
 * Bob and Cyd join. Resolves with its code once everyone plays everyone and each microphone is
 * open.
 */
export async function newConversation(rig: BleedRig): Promise<string> {
  const { ada, bob, cyd } = rig;
  const everyone = [ada, bob, cyd];
  await Promise.all(everyone.map((p) => p.openHome()));
  for (const scene of Object.keys(rig.clips) as Scene[]) {
    await loadClip(ada.page, scene, rig.clips[scene].ada);
    await loadClip(bob.page, scene, rig.clips[scene].bob);
  }
  const code = await ada.startConversation();
  await bob.join(code);
  await cyd.join(code);
  for (const person of everyone) {
    await person.waitForScreen('connected with three people', (v) => v.status === 'connected' && peopleOf(v).length === 3);
    await eventually(`${person.name}'s microphone open`, () => hasMicrophone(person.page), Boolean);
    const others = everyone.filter((p) => p !== person).map((p) => p.id);
    await eventually(`${person.name} plays the others`, () => playbackVolumes(rig.stack, code, person.page), (v) =>
      others.every((id) => v[id] === 1),
    );
  }
  return code;
}

/**
 * Bob creates a room and Ada says she is there: they are mates, Bob ranking above Ada. So while
 * only Ada talks, nothing but his gate's judgement of the bleed keeps Bob out (a mate ranking
 * above a talker is never held back for the talker's sake). Resolves once they play each other
 * at volume 0 and level messages have flowed both ways for a second, so that what the mates
 * sent before their gates knew of each other has reached Cyd.
 */
export async function makeMates(rig: BleedRig, code: string): Promise<void> {
  const { stack, ada, bob } = rig;
  const since = Date.now();
  await bob.createRoom();
  await ada.waitForScreen('sees Bob\'s room', (v) => v.cards.some((c) => c.heading === 'Room 1'));
  await ada.imHere('Room 1');
  await eventually('Ada ranks below Bob', () => ada.screen(), (v) => v.cards[0]?.people.map((p) => p.name).join() === 'Bob,Ada');
  await eventually('Ada plays Bob at 0', () => playbackVolumes(stack, code, ada.page), (v) => v[bob.id] === 0);
  await eventually('Bob plays Ada at 0', () => playbackVolumes(stack, code, bob.page), (v) => v[ada.id] === 0);
  const levels = () => stack.media.dataLog.filter((p) => p.topic === 'lvl' && p.at >= since);
  const forASecond = (sent: { from: string; at: number }[], from: string) => {
    const times = sent.filter((p) => p.from === from).map((p) => p.at);
    return times.length > 0 && times.at(-1)! - times[0]! >= 1_000;
  };
  await eventually('level messages both ways for a second', levels, (sent) =>
    forASecond(sent, ada.id) && forASecond(sent, bob.id),
  );
}

/** The level messages between the mates reach them this much late, added at the server. */
export function delayLevels(rig: BleedRig, delayMs: number): void {
  rig.stack.media.dataFaults = delayMs > 0 ? [{ match: { topic: 'lvl' }, delayMs }] : [];
}

/** The energy Cyd received from one participant while a scene played. */
export interface Energy {
  /** Sum of the squared samples over the scene. */
  sum: number;
  /**
   * What the same track would have summed over the scene at the power it had just before the
   * scene started, while its microphone had nothing of the scene yet: the measurement's floor
   * for a track that stays silent (the receiver's comfort noise, a microphone's hiss).
   */
  floor: number;
}

/** What Cyd received from Ada and from Bob while a scene played. */
export interface Heard {
  ada: Energy;
  bob: Energy;
  /**
   * The most that the same moment of the clips lay apart in wall time at Ada's and Bob's gates
   * (ms): each page's render quanta that carried the clip were processed at most this much
   * further from the wall time their audio was of than the other page's.
   */
  alignmentMs: number;
  /** Share of each one's clip (of its energy) that reached the gate; the rest fell in drop-outs. */
  delivered: { ada: number; bob: number };
  /** What each one's audio clock did while the clips played. */
  clocks: { ada: ClockSlip; bob: ClockSlip };
  /**
   * The longest time between two level messages that the server received from each while the
   * clips played (ms; 0 without mates): how late a mate's gate heard of the other at worst.
   */
  levelGapsMs: { ada: number; bob: number };
}

/** Cyd's meters by participant identity. */
async function metersByPerson(rig: BleedRig, identities: Map<string, string>): Promise<Record<string, MeterReading>> {
  const found: Record<string, MeterReading> = {};
  for (const [stream, reading] of Object.entries(await meterReadings(rig.cyd.page))) {
    const identity = identities.get(stream.split('|')[0] ?? '');
    if (identity) found[identity] = reading;
  }
  return found;
}

/**
 * Plays a scene at Ada's and Bob's microphones, starting at the same wall-clock time, and
 * measures what Cyd receives from each until the scene has played out.
 */
export async function playScene(rig: BleedRig, code: string, scene: Scene): Promise<Heard> {
  const { stack, ada, bob } = rig;
  const ids = [ada.id, bob.id];
  const identities = identitiesBySid(stack, code);
  const read = () => metersByPerson(rig, identities);
  const before = await eventually("Cyd's meters on Ada's and Bob's tracks", read, (r) => ids.every((id) => r[id]));
  const startAt = Date.now() + LEAD_MS;
  const played = await Promise.all([playClip(ada.page, scene, startAt), playClip(bob.page, scene, startAt)]);
  const failed = played.find((result) => result.error);
  if (failed) throw new Error(`A clip could not start on time: ${failed.error}`);

  // Cyd's meters run on his audio clock: wait until they have metered up to a wall time.
  const meteredUntil = (wallMs: number, what: string, timeoutMs: number) =>
    eventually(`Cyd has metered ${what}`, read, (r) => ids.every((id) => r[id]!.untilMs >= wallMs), { timeoutMs });
  const lead = await meteredUntil(startAt - PREROLL_MARGIN_MS, 'the lead-in', LEAD_MS + 10_000);
  const clipMs = Math.max(secondsOf(rig.clips[scene].ada), secondsOf(rig.clips[scene].bob)) * 1000;
  const endsAt = startAt + clipMs + TAIL_MS;
  const after = await meteredUntil(endsAt, 'the whole scene', endsAt - Date.now() + 20_000);

  const energy = (id: string): Energy => {
    const power = (lead[id]!.sum - before[id]!.sum) / (lead[id]!.frames - before[id]!.frames);
    return { sum: after[id]!.sum - before[id]!.sum, floor: power * (after[id]!.frames - before[id]!.frames) };
  };
  const [adaReport, bobReport] = await Promise.all([clipReport(ada.page), clipReport(bob.page)]);
  const reports: ClipReport[] = [adaReport, bobReport];
  const deliveries = reports.map((r) => r.delivery);
  if (deliveries.some((d) => d === null)) throw new Error('A page did not play its clip out.');
  if (reports.some((r) => r.clock.samples < 2)) throw new Error('A page did not read its audio clock while its clip played.');
  const alignmentMs = Math.max(...deliveries.map((d) => d!.lateMax)) - Math.min(...deliveries.map((d) => d!.lateMin));
  const levelGap = (from: string) => {
    const times = stack.media.dataLog.filter((p) => p.topic === 'lvl' && p.from === from && p.at >= startAt && p.at <= endsAt);
    return times.reduce((gap, p, i) => (i === 0 ? 0 : Math.max(gap, p.at - times[i - 1]!.at)), 0);
  };
  return {
    ada: energy(ada.id),
    bob: energy(bob.id),
    alignmentMs,
    delivered: { ada: adaReport.delivery!.delivered, bob: bobReport.delivery!.delivered },
    clocks: { ada: adaReport.clock, bob: bobReport.clock },
    levelGapsMs: { ada: levelGap(ada.id), bob: levelGap(bob.id) },
  };
}

/** How far apart in wall time the mates' microphones may be: about what a room's air takes. */
export const IN_STEP_MS = 20;
/** How much of each clip must reach its gate for a scene to count. */
export const MIN_DELIVERED = 0.5;
/**
 * The longest that a mate's level messages may pause at the server for a scene to count (they
 * come about every 20 ms; a clock's slip holds them up by its step). When the machine is busy
 * the pages' script threads and the server stall for longer, and the other mate's gate then
 * hears of the talker 60 ms late plus the pause: past a quarter second, with the delay and the
 * transport, its reports near the age at which a gate ignores them, and the scene measures a
 * delay it does not name.
 */
export const MAX_LEVEL_GAP_MS = 250;

/** How a scene's microphones kept in step, and what the pages' clocks and messages did. */
export function describeScene(heard: Heard): string {
  const share = (value: number) => `${Math.round(100 * value)} %`;
  const slip = ({ slipMs, steps }: ClockSlip) => `${Math.round(slipMs)} ms in ${steps} step${steps === 1 ? '' : 's'}`;
  const gaps = heard.levelGapsMs;
  return (
    `${Math.round(heard.alignmentMs)} ms apart, ${share(heard.delivered.ada)} and ${share(heard.delivered.bob)} of the clips ` +
    `delivered: Ada's audio clock slipped ${slip(heard.clocks.ada)}, Bob's ${slip(heard.clocks.bob)}` +
    (gaps.ada || gaps.bob ? `; level messages at most ${gaps.ada} and ${gaps.bob} ms apart` : '')
  );
}

/**
 * Plays a scene until it is in step: the mates' microphones at most IN_STEP_MS apart, each
 * delivering at least MIN_DELIVERED of its clip, and their level messages pausing no longer
 * than MAX_LEVEL_GAP_MS. A page whose render thread is late drops the audio it could not
 * deliver in step, one whose audio clock keeps falling behind drops much, and one whose script
 * thread stalls holds its messages up. Resolves with the scene that was in step and how many
 * were played; fails after `tries` scenes, saying what each page's clock and messages did.
 */
export async function playInStep(rig: BleedRig, code: string, scene: Scene, tries = 3): Promise<Heard & { played: number }> {
  const failed: string[] = [];
  for (let played = 1; played <= tries; played++) {
    const heard = await playScene(rig, code, scene);
    const { delivered, levelGapsMs } = heard;
    if (
      heard.alignmentMs <= IN_STEP_MS &&
      Math.min(delivered.ada, delivered.bob) >= MIN_DELIVERED &&
      Math.max(levelGapsMs.ada, levelGapsMs.bob) <= MAX_LEVEL_GAP_MS
    ) {
      return { ...heard, played };
    }
    failed.push(describeScene(heard));
  }
  throw new Error(
    `No scene of ${tries} was in step (the microphones within ${IN_STEP_MS} ms of each other, ` +
      `${Math.round(100 * MIN_DELIVERED)} % of each clip delivered, level messages at most ${MAX_LEVEL_GAP_MS} ms apart): ` +
      `${failed.join('; ')}.`,
  );
}

/**
 * What Cyd would have received from one of them had the whole of their clip reached their gate:
 * the energy received over the share delivered. A talker's energy compared between scenes in
 * this form differs by what the gate and the transport did, not by the microphones' drop-outs.
 */
export const wholeOf = (heard: Heard, who: 'ada' | 'bob'): number => heard[who].sum / heard.delivered[who];

/** A ratio of energies in dB; -Infinity for none. */
export const dbOf = (ratio: number): number => 10 * Math.log10(ratio);
