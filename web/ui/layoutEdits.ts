// The layout edits of the conversation screen and the view state they keep: the sentence of the
// last failed change and the rename in progress. Every edit goes to the Conversation as one
// LayoutChange; the changed layout comes back through its state, never from here.
import { useCallback, useMemo, useRef, useState } from 'react';
import type { LayoutChange, Room } from '../api/types.ts';
import type { Conversation } from '../conversation/conversation.ts';
import { changeFailure, renameChange, stepChange, type Renaming } from './conversationView.ts';

export interface LayoutEdits {
  /** Sends a change: hides the failure banner now, shows the sentence if the change fails. */
  send(change: LayoutChange): void;
  /** Moves a person into a room (null: out of every room), where the service puts them. */
  move(userId: string, roomId: string | null): void;
  /** Moves a person one place up (-1) or down (+1) among the present members of a room. */
  step(userId: string, roomId: string, by: -1 | 1): void;
  startRename(room: Room): void;
  typeRename(name: string): void;
  /** Ends the rename in progress, sending the new name if there is one to send. */
  commitRename(): void;
  cancelRename(): void;
}

export interface LayoutEditState {
  edits: LayoutEdits;
  /** The sentence of the last failed change, until the next change is sent. */
  layoutError: string | null;
  renaming: Renaming | null;
}

export function useLayoutEdits(
  convo: Pick<Conversation, 'changeLayout' | 'state'>,
): LayoutEditState {
  const [layoutError, setLayoutError] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<Renaming | null>(null);
  // The rename as the latest event left it, ahead of the next redraw. A commit and a cancel clear
  // it at once, so a rename ends once however many events reach it in the same moment.
  const current = useRef<Renaming | null>(null);
  const rename = useCallback((next: Renaming | null) => {
    current.current = next;
    setRenaming(next);
  }, []);

  const send = useCallback(
    (change: LayoutChange) => {
      setLayoutError(null);
      convo
        .changeLayout(change)
        .catch((failure: unknown) => setLayoutError(changeFailure(failure)));
    },
    [convo],
  );

  const edits = useMemo<LayoutEdits>(
    () => ({
      send,
      move: (userId, roomId) => send({ type: 'move', userId, roomId }),
      step: (userId, roomId, by) => {
        // The state read now is the one on screen: a redraw follows each change before any
        // further event reaches the page.
        const { layout, people } = convo.state;
        const change = stepChange(layout, people, roomId, userId, by);
        if (change) send(change);
      },
      startRename: (room) => rename({ roomId: room.id, name: room.name }),
      typeRename: (name) => {
        if (current.current) rename({ ...current.current, name });
      },
      commitRename: () => {
        const ending = current.current;
        if (!ending) return;
        rename(null);
        const change = renameChange(ending, convo.state.layout);
        if (change) send(change);
      },
      cancelRename: () => rename(null),
    }),
    [convo, send, rename],
  );

  return { edits, layoutError, renaming };
}
