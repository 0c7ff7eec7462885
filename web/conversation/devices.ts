// The entries of the device pickers, from the platform's audio devices. Listing never opens a
// capture, so it never prompts the user for the microphone.
import { Room } from 'livekit-client';

export type DeviceKind = 'audioinput' | 'audiooutput';

export interface Device {
  /** The platform's device id; never empty and never "communications". */
  id: string;
  /** The platform's label, or a fallback name when the platform gives none. */
  label: string;
}

/** The platform's entry for the default communications device, which duplicates a real one. */
const COMMUNICATIONS_ID = 'communications';

/**
 * The devices of one kind in the platform's order. Rejects when the platform's enumeration
 * fails. Until the page may use the microphone the platform lists devices without ids, which are
 * dropped, so the lists may be empty then.
 */
export async function listDevices(kind: DeviceKind): Promise<Device[]> {
  // false: the library must not open a capture to make the platform reveal ids and labels.
  const entries = await Room.getLocalDevices(kind, false);
  const fallback = kind === 'audioinput' ? 'Microphone' : 'Headphones';
  return entries
    .filter((entry) => entry.deviceId !== '' && entry.deviceId !== COMMUNICATIONS_ID)
    .map((entry) => ({ id: entry.deviceId, label: entry.label || fallback }));
}
