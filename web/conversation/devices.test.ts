import { beforeEach, describe, expect, it, vi } from 'vitest';

const getLocalDevices = vi.fn<(kind?: MediaDeviceKind, ask?: boolean) => Promise<MediaDeviceInfo[]>>();
vi.mock('livekit-client', () => ({ Room: { getLocalDevices } }));

const { listDevices } = await import('./devices.ts');

function entry(kind: MediaDeviceKind, deviceId: string, label = ''): MediaDeviceInfo {
  return { kind, deviceId, label, groupId: 'g', toJSON: () => ({}) };
}

beforeEach(() => {
  getLocalDevices.mockReset();
});

describe('listDevices', () => {
  it.each(['audioinput', 'audiooutput'] as const)(
    'asks the library for %s without its permission request',
    async (kind) => {
      getLocalDevices.mockResolvedValue([]);
      await listDevices(kind);
      expect(getLocalDevices.mock.calls).toEqual([[kind, false]]);
    },
  );

  it('drops "communications" and entries without an id, and keeps the platform order', async () => {
    getLocalDevices.mockResolvedValue([
      entry('audioinput', 'default', 'Default - Headset'),
      entry('audioinput', 'communications', 'Communications - Headset'),
      entry('audioinput', '', ''),
      entry('audioinput', 'usb-1', 'USB Mic'),
      entry('audioinput', 'headset-2', 'Headset'),
    ]);
    expect(await listDevices('audioinput')).toEqual([
      { id: 'default', label: 'Default - Headset' },
      { id: 'usb-1', label: 'USB Mic' },
      { id: 'headset-2', label: 'Headset' },
    ]);
  });

  it.each([
    ['audioinput', 'Microphone'],
    ['audiooutput', 'Headphones'],
  ] as const)('names a %s without a label "%s"', async (kind, label) => {
    getLocalDevices.mockResolvedValue([entry(kind, 'id-1'), entry(kind, 'id-2', 'Named')]);
    expect(await listDevices(kind)).toEqual([
      { id: 'id-1', label },
      { id: 'id-2', label: 'Named' },
    ]);
  });

  it('rejects when the platform cannot list its devices', async () => {
    const failure = new DOMException('no', 'NotSupportedError');
    getLocalDevices.mockRejectedValue(failure);
    await expect(listDevices('audiooutput')).rejects.toBe(failure);
  });
});
