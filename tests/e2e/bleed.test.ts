// Why Tolvany exists, end to end: Ada and Bob share a room, so Bob's microphone hears Ada's
// voice too; Cyd, elsewhere, must hear Ada once, from Ada, as if she had no mates.
import { afterAll, beforeAll, expect, it } from 'vitest';
import {
  BLEED_DB,
  dbOf,
  delayLevels,
  describeScene,
  makeMates,
  newConversation,
  playInStep,
  startBleedRig,
  wholeOf,
  type BleedRig,
} from './bleed.ts';

let rig: BleedRig;
beforeAll(async () => {
  rig = await startBleedRig();
});
afterAll(async () => {
  await rig?.close();
});

it("keeps a silent mate's bleed out and lets the talker through whole, with level messages 60 ms late", async () => {
  const code = await newConversation(rig);
  // Without mates nothing is gated: Cyd gets Ada's voice from Bob's microphone too.
  const unmated = await playInStep(rig, code, 'adaTalks');
  await makeMates(rig, code);
  delayLevels(rig, 60);
  const mated = await playInStep(rig, code, 'adaTalks');

  // The measurement sees the bleed where it passes.
  const scenes = `without mates ${describeScene(unmated)}; with mates ${describeScene(mated)}`;
  expect(Math.abs(dbOf(wholeOf(unmated, 'bob') / wholeOf(unmated, 'ada')) - BLEED_DB), scenes).toBeLessThan(3);
  // With mates, Bob's bleed stays out, although he ranks above Ada, and she comes through as
  // before.
  expect(dbOf(mated.bob.sum / mated.ada.sum), scenes).toBeLessThan(-30);
  expect(Math.abs(dbOf(wholeOf(mated, 'ada') / wholeOf(unmated, 'ada'))), scenes).toBeLessThan(3);
});
