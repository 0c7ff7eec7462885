// The audio-worklet script: self-contained, its only effect is to register "gate".
import { GateProcessor, type WorkletClock } from './gateProcessor.ts';

// The scope's globals, read when needed: `currentTime` moves on with every render quantum.
const scope: WorkletClock = {
  get sampleRate() {
    return sampleRate;
  },
  get currentTime() {
    return currentTime;
  },
};

class GateWorkletProcessor extends AudioWorkletProcessor {
  private readonly core: GateProcessor;

  constructor() {
    super();
    const port = this.port;
    this.core = new GateProcessor(scope, (report) => port.postMessage(report));
    port.onmessage = (event: MessageEvent<unknown>) => this.core.handleMessage(event.data);
  }

  override process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    return this.core.process(inputs, outputs);
  }
}

registerProcessor('gate', GateWorkletProcessor);
