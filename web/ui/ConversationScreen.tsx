// The screen of one joined conversation. While it runs: the header, the connection and error
// banners, a card per room with somebody present, the people on their own, the create-room button
// and the controls. Once it has ended: the end view. Drawn from the Conversation's state, which
// it reads through `subscribe`; the level meter alone is written outside these redraws.
import { useCallback, useSyncExternalStore } from 'react';
import type { Conversation } from '../conversation/conversation.ts';
import { ConversationControls } from './ConversationControls.tsx';
import { ConversationHeader } from './ConversationHeader.tsx';
import { conversationView } from './conversationView.ts';
import { EndView } from './EndView.tsx';
import { ErrorBanner } from './ErrorBanner.tsx';
import { useLayoutEdits } from './layoutEdits.ts';
import { OnTheirOwnCard } from './OnTheirOwnCard.tsx';
import { RoomCard } from './RoomCard.tsx';

export interface ConversationScreenProps {
  convo: Conversation;
  /** The user leaves the end view for the home screen. */
  onLeft(): void;
}

export function ConversationScreen({ convo, onLeft }: ConversationScreenProps) {
  const state = useSyncExternalStore(convo.subscribe, () => convo.state);
  const { edits, layoutError, renaming } = useLayoutEdits(convo);
  const leave = useCallback(() => convo.leave(), [convo]);

  if (state.status === 'ended') return <EndView error={state.error} onLeft={onLeft} />;

  const { me, cards, alone, myRoomId } = conversationView(state.people, state.layout);
  const rooms = state.layout.rooms;
  return (
    <main className="screen convo">
      <ConversationHeader code={state.code} onLeave={leave} />
      {state.status !== 'connected' && (
        <p className="banner">
          {state.status === 'connecting' ? 'Connecting...' : 'Reconnecting...'}
        </p>
      )}
      <ErrorBanner text={state.micError} />
      <ErrorBanner text={state.gameError} />
      <ErrorBanner text={layoutError} />
      <div className="convo-body">
        {cards.map(({ room, present }) => (
          <RoomCard
            key={room.id}
            room={room}
            present={present}
            rooms={rooms}
            onImHere={
              me && room.id !== myRoomId ? () => edits.move(me.id, room.id) : undefined
            }
            renameText={renaming?.roomId === room.id ? renaming.name : null}
            edits={edits}
          />
        ))}
        {alone.length > 0 && <OnTheirOwnCard people={alone} rooms={rooms} edits={edits} />}
        <button
          type="button"
          className="btn btn-dashed"
          onClick={() => edits.send({ type: 'createRoom' })}
        >
          + Create a room for where I am
        </button>
      </div>
      <ConversationControls
        convo={convo}
        settings={state.settings}
        mics={state.mics}
        outputs={state.outputs}
        muted={state.muted}
      />
    </main>
  );
}
