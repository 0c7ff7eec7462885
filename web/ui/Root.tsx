// The app's top: draws the screen the RootFlow is on, and the loading and offline views.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { api } from '../api/api.ts';
import { tokenStore } from '../api/tokenStore.ts';
import { Conversation } from '../conversation/conversation.ts';
import { saveSettings } from '../conversation/settings.ts';
import { ConversationScreen } from './ConversationScreen.tsx';
import { HomeScreen } from './HomeScreen.tsx';
import { ProfileScreen } from './ProfileScreen.tsx';
import { RootFlow, type Screen } from './rootFlow.ts';
import { SignInScreen } from './SignInScreen.tsx';

// Each screen record gets its own drawing: a new record (a save that leads to the first-run form
// again) starts a fresh form instead of one still marked busy.
const screenKeys = new WeakMap<Screen, number>();
let nextScreenKey = 0;
function keyOf(screen: Screen): number {
  let key = screenKeys.get(screen);
  if (key === undefined) screenKeys.set(screen, (key = ++nextScreenKey));
  return key;
}

function createFlow(): RootFlow {
  return new RootFlow({
    tokenStore,
    me: () => api.me(),
    saveSettings,
    createConversation: (join) => new Conversation(join),
  });
}

export function Root() {
  const [flow] = useState(createFlow);
  const screen = useSyncExternalStore(flow.subscribe, () => flow.screen);
  useEffect(() => flow.start(), [flow]);

  switch (screen.name) {
    case 'loading':
      return <main className="screen screen-center muted">Loading...</main>;
    case 'offline':
      return (
        <main className="screen screen-center">
          <div className="card stack">
            <p className="error">{screen.message}</p>
            <button className="btn btn-primary" onClick={() => flow.retry(screen)}>
              Try again
            </button>
          </div>
        </main>
      );
    case 'signIn':
      return <SignInScreen onSignedIn={(user) => flow.signedIn(screen, user)} />;
    case 'profile':
      return (
        <ProfileScreen
          key={keyOf(screen)}
          user={screen.user}
          onSaved={(user) => flow.saved(screen, user)}
          onCancel={screen.editing ? () => flow.cancelEdit(screen) : undefined}
        />
      );
    case 'home':
      return (
        <HomeScreen
          user={screen.user}
          onJoined={(join) => flow.joined(screen, join)}
          onEditProfile={() => flow.editProfile(screen)}
          onSignOut={() => flow.signOut(screen)}
        />
      );
    case 'conversation':
      return <ConversationScreen convo={screen.convo} onLeft={() => flow.left(screen)} />;
  }
}
