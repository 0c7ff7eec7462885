// What a failed microphone opening means for the user, decided by the DOMException's name.

export const MIC_START_FAILED = "Couldn't start the microphone. Others can't hear you yet.";
// One line, so that the sentence can be found as the user reads it.
export const MIC_NOT_ALLOWED =
  "The app isn't allowed to use the microphone. Allow it in your system settings, then pick the microphone again.";
export const MIC_OPEN_FAILED = "Couldn't open that microphone. Pick another one.";

export type MicFailure =
  /** The asked-for device is gone or does not fit: open the system default instead. */
  | { readonly fallBack: true }
  | { readonly fallBack: false; readonly message: string };

/**
 * Classifies a failure of opening a microphone. Only a DOMException carries a name that counts;
 * the fallback applies only when a particular device was asked for.
 */
export function micFailure(error: unknown, askedForDevice: boolean): MicFailure {
  const name = error instanceof DOMException ? error.name : '';
  if (askedForDevice && (name === 'OverconstrainedError' || name === 'NotFoundError')) {
    return { fallBack: true };
  }
  const message = name === 'NotAllowedError' ? MIC_NOT_ALLOWED : MIC_OPEN_FAILED;
  return { fallBack: false, message };
}
