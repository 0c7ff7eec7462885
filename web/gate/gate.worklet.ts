// The audio-worklet script: self-contained, its only effect is to register "gate".
class GateProcessor extends AudioWorkletProcessor {
  process(): boolean {
    return true;
  }
}
registerProcessor('gate', GateProcessor);
