// Active speakers from the audio levels of the forwarded packets.
import { describe, expect, it } from 'vitest';
import { SpeakerDetector } from './speakers.ts';

/** Feeds `count` packets of one level extension value (−dBov). */
function feed(detector: SpeakerDetector, sid: string, level: number, count = 10) {
  for (let i = 0; i < count; i++) detector.add(sid, level);
}

describe('active speakers', () => {
  it.each([
    ['a voice at −30 dBov', 30, true],
    ['a level just above the threshold', 44, true],
    ['a level at the threshold', 45, false],
    ['silence', 127, false],
  ])('%s counts as speaking: %s', (_, level, speaking) => {
    const detector = new SpeakerDetector();
    feed(detector, 'PA_a', level);
    expect(detector.tick().map((c) => c.active)).toEqual(speaking ? [true] : []);
  });

  it('reports a change only when a participant starts or stops speaking', () => {
    const detector = new SpeakerDetector();
    feed(detector, 'PA_a', 20);
    expect(detector.tick()).toEqual([{ sid: 'PA_a', level: expect.closeTo(0.1, 5), active: true }]);
    feed(detector, 'PA_a', 25);
    expect(detector.tick()).toEqual([]);
    // No packet in a window (discontinuous transmission in silence) counts as quiet.
    expect(detector.tick()).toEqual([{ sid: 'PA_a', level: 0, active: false }]);
  });

  it('averages amplitudes: short loud bursts in a quiet window still speak', () => {
    const detector = new SpeakerDetector();
    feed(detector, 'PA_a', 10, 3);
    feed(detector, 'PA_a', 127, 12);
    expect(detector.tick()).toEqual([expect.objectContaining({ sid: 'PA_a', active: true })]);
  });

  it('lists the louder new speaker first', () => {
    const detector = new SpeakerDetector();
    feed(detector, 'PA_quiet', 40);
    feed(detector, 'PA_loud', 10);
    expect(detector.tick().map((c) => c.sid)).toEqual(['PA_loud', 'PA_quiet']);
  });

  it('forgets a participant that left without reporting it', () => {
    const detector = new SpeakerDetector();
    feed(detector, 'PA_a', 20);
    detector.tick();
    detector.forget('PA_a');
    expect(detector.tick()).toEqual([]);
  });
});
