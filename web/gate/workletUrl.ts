// The served path of the built worklet script; the build emits it as its own file.
import url from './gate.worklet.ts?worker&url';

export const GATE_WORKLET_URL: string = url;
