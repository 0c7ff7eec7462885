// The hidden element in which the remote participants' audio plays. It stands directly in the
// page body, outside the element the screens are drawn into, so redrawing never touches it.

/** The part of the page the audio host needs; tests hand in a small stand-in. */
export type HostDocument = Pick<Document, 'createElement' | 'body'>;

/** A subscribed remote track: `attach` returns a media element that plays it. */
export interface PlayableTrack {
  attach(): HTMLMediaElement;
}

export class AudioHost {
  private readonly element: HTMLDivElement;
  private readonly playing = new Map<PlayableTrack, HTMLMediaElement>();

  /** Appends the hidden host to the page body at once. */
  constructor(doc: HostDocument) {
    this.element = doc.createElement('div');
    // Hidden media elements still play.
    this.element.hidden = true;
    doc.body.appendChild(this.element);
  }

  add(track: PlayableTrack): void {
    const media = track.attach();
    this.element.appendChild(media);
    this.playing.set(track, media);
  }

  /** Takes the track's element out of the page; the library has already detached and paused it. */
  delete(track: PlayableTrack): void {
    this.playing.get(track)?.remove();
    this.playing.delete(track);
  }

  /** Takes the host out of the page; its elements pause as they leave. Safe to repeat. */
  remove(): void {
    this.element.remove();
  }
}
