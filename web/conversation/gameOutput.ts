// Game mode's choice of output device: the saved one while it is listed, else the first output
// that looks like a virtual audio cable.
import type { Device } from './devices.ts';

export const GAME_OUTPUT_FAILED = "Couldn't send your mic to that device. Pick another one.";

const GAME_OUTPUT_PATTERN = /cable input|virtual cable|vb-audio/i;

export function isGameOutputLabel(label: string): boolean {
  return GAME_OUTPUT_PATTERN.test(label);
}

/** The game output to use when game mode is turned on. */
export function pickGameOutput(outputs: readonly Device[], savedId: string | null): string | null {
  if (outputs.some((device) => device.id === savedId)) return savedId;
  return outputs.find((device) => isGameOutputLabel(device.label))?.id ?? null;
}
