// The device lists in the real Chromium with its fake devices: listing never opens a capture,
// neither before the page may use the microphone (the platform then hides every id) nor after.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  launchBrowser,
  type ServedFile,
  type TestBrowser,
} from '../support/browser.ts';
import { harnessFiles, openHarness } from './audioEngine.fixture.ts';

let files: Record<string, ServedFile>;
beforeAll(async () => {
  files = await harnessFiles();
});

async function withBrowser(
  options: Parameters<typeof launchBrowser>[0],
  run: (open: () => ReturnType<typeof openHarness>) => Promise<void>,
): Promise<void> {
  const browser: TestBrowser = await launchBrowser(options);
  try {
    await run(() => openHarness(browser.context, files));
  } finally {
    await browser.close();
  }
}

describe('listDevices', () => {
  it('lists every device the platform names, in its order, without opening the microphone', async () => {
    await withBrowser({ fakeMedia: true }, async (open) => {
      const { harness } = await open();
      const result = await harness.evaluate(async (h) => {
        const platform = await navigator.mediaDevices.enumerateDevices();
        const expected = (kind: MediaDeviceKind) =>
          platform
            .filter((d) => d.kind === kind)
            .map((d) => ({ id: d.deviceId, label: d.label }));
        return {
          inputs: await h.listDevices('audioinput'),
          outputs: await h.listDevices('audiooutput'),
          expectedInputs: expected('audioinput'),
          expectedOutputs: expected('audiooutput'),
          requests: h.captureRequests.length,
        };
      });
      expect(result.inputs).toEqual(result.expectedInputs);
      expect(result.outputs).toEqual(result.expectedOutputs);
      expect(result.inputs[0]).toEqual({ id: 'default', label: 'Fake Default Audio Input' });
      expect(result.outputs).toHaveLength(3);
      expect(result.requests).toBe(0);
    });
  });

  it('gives empty lists, and asks nothing, while the page may not use the microphone', async () => {
    // Fake devices without the flag that answers the permission prompt: permission is not given.
    await withBrowser({ args: ['--use-fake-device-for-media-stream'] }, async (open) => {
      const { harness } = await open();
      const result = await harness.evaluate(async (h) => ({
        platform: (await navigator.mediaDevices.enumerateDevices()).map((d) => d.deviceId),
        inputs: await h.listDevices('audioinput'),
        outputs: await h.listDevices('audiooutput'),
        requests: h.captureRequests.length,
      }));
      expect(result.platform).toContain('');
      expect(result).toMatchObject({ inputs: [], outputs: [], requests: 0 });
      // The tap does see capture requests: the library's listing with its permission request on
      // tries to open the microphone here.
      const requests = await harness.evaluate((h) =>
        h.Room.getLocalDevices('audioinput').then(
          () => h.captureRequests.length,
          () => h.captureRequests.length,
        ),
      );
      expect(requests).toBe(1);
    });
  });
});
