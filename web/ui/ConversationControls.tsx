// The conversation screen's footer: microphone and headphones with their pickers, levels and the
// meter, game mode, and the mute button. It keeps nothing of its own: each control shows a value
// of the Conversation's state and hands every change to one of its operations.
import { memo } from 'react';
import type { Conversation } from '../conversation/conversation.ts';
import type { Device } from '../conversation/devices.ts';
import type { Settings } from '../conversation/settings.ts';
import { DeviceControl } from './DeviceControl.tsx';
import { DeviceSelect } from './DeviceSelect.tsx';
import { HeadphonesIcon, MicIcon, MicOffIcon } from './icons.tsx';
import { LevelMeter } from './LevelMeter.tsx';

export const CABLE_HINT =
  'In the game, pick the same cable as your microphone. No cable yet? VB-CABLE is free at ' +
  'https://vb-audio.com/Cable/.';

export interface ConversationControlsProps {
  convo: Conversation;
  settings: Settings;
  mics: readonly Device[];
  outputs: readonly Device[];
  muted: boolean;
}

// Each field of the state keeps its record until it changes, so the footer is drawn again only
// when one of its own values does, not on every change of the people or the layout.
export const ConversationControls = memo(function ConversationControls({
  convo,
  settings,
  mics,
  outputs,
  muted,
}: ConversationControlsProps) {
  return (
    <footer className="controls">
      <div className="control-grid">
        <DeviceControl
          icon={<MicIcon />}
          title="Microphone"
          devices={mics}
          deviceId={settings.micId}
          onDevice={(id) => convo.setMic(id)}
          level={settings.micLevel}
          maxLevel={2}
          onLevel={(level) => convo.setMicLevel(level)}
        >
          <LevelMeter convo={convo} />
        </DeviceControl>
        <DeviceControl
          icon={<HeadphonesIcon />}
          title="Headphones"
          devices={outputs}
          deviceId={settings.outId}
          onDevice={(id) => convo.setOutput(id)}
          level={settings.outLevel}
          maxLevel={1}
          onLevel={(level) => convo.setOutLevel(level)}
        />
      </div>
      <div className="divider" />
      <div className="game">
        <label className="game-toggle">
          <input
            type="checkbox"
            checked={settings.gameMode}
            onChange={(event) => convo.setGameMode(event.target.checked)}
          />
          <span className="stack-xs">
            <strong>Game mode</strong>
            <span className="muted small">Send my mic to a game, not to this conversation.</span>
          </span>
        </label>
        {settings.gameMode && (
          <>
            <DeviceSelect
              label="Send my mic to"
              devices={outputs}
              value={settings.gameOutId}
              onChange={(id) => convo.setGameOutput(id)}
              placeholder="Pick the virtual cable..."
            />
            <p className="muted small">{CABLE_HINT}</p>
          </>
        )}
      </div>
      <button
        type="button"
        className={muted ? 'btn btn-mute is-muted' : 'btn btn-mute'}
        aria-pressed={muted}
        onClick={() => convo.setMuted(!muted)}
      >
        {muted ? <MicOffIcon /> : <MicIcon />}
        <span>{muted ? "You're muted - click to unmute" : 'Mute my mic'}</span>
      </button>
    </footer>
  );
});
