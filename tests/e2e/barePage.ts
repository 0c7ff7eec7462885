// The CPU benchmark's floor: a page that joins the media room with livekit-client alone, with
// the app's room options, microphone constraints and publish options, and plays every remote
// audio track as the app does. With a worklet path it also runs the microphone through the
// app's gate worklet, as the app's audio engine does, and drops the gate's reports.
import { Room, RoomEvent, Track, type RemoteTrack } from 'livekit-client';

declare global {
  interface Window {
    joinBare(url: string, token: string, workletUrl: string | null): Promise<void>;
  }
}

window.joinBare = async (url, token, workletUrl) => {
  const room = new Room({ adaptiveStream: false, dynacast: false });
  room.on(RoomEvent.TrackSubscribed, (track: RemoteTrack) => {
    if (track.kind !== Track.Kind.Audio) return;
    const host = document.createElement('div');
    host.hidden = true;
    host.appendChild(track.attach());
    document.body.appendChild(host);
  });
  await room.connect(url, token);
  await room.startAudio();
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: false },
  });
  let track = stream.getAudioTracks()[0]!;
  if (workletUrl) {
    const ctx = new AudioContext({ latencyHint: 'interactive' });
    await ctx.audioWorklet.addModule(workletUrl);
    await ctx.resume();
    const node = new AudioWorkletNode(ctx, 'gate', {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      channelCount: 1,
      channelCountMode: 'explicit',
    });
    const gain = ctx.createGain();
    const dest = ctx.createMediaStreamDestination();
    ctx.createMediaStreamSource(stream).connect(node);
    node.connect(gain);
    gain.connect(dest);
    node.port.onmessage = () => {};
    track = dest.stream.getAudioTracks()[0]!;
  }
  await room.localParticipant.publishTrack(track, {
    source: Track.Source.Microphone,
    name: 'mic',
    dtx: true,
    red: true,
  });
};
