// The display name and picture others see. Without `onCancel` this is the first-run form, which
// the user cannot leave before both are set; with it, the editor opened from home.
import { useRef, useState, type FormEvent } from 'react';
import { api } from '../api/api.ts';
import type { ProfileUpdate, User } from '../api/types.ts';
import { userOf } from './answers.ts';
import { ErrorText } from './ErrorText.tsx';
import { makeAvatarImage } from './makeAvatarImage.ts';
import { useAction } from './useAction.ts';

export const NOT_AN_IMAGE = "That file didn't open as an image. Try a JPEG or PNG.";

export interface ProfileScreenProps {
  user: User;
  onSaved: (user: User) => void;
  onCancel?: () => void;
}

export function ProfileScreen({ user, onSaved, onCancel }: ProfileScreenProps) {
  const [name, setName] = useState(user.name ?? '');
  const [newPicture, setNewPicture] = useState<string | null>(null);
  const action = useAction();
  const fileField = useRef<HTMLInputElement>(null);
  // Counts picture choices, so a slow decode never replaces a later choice.
  const choices = useRef(0);

  const editing = onCancel !== undefined;
  const picture = newPicture ?? user.avatarUrl;
  const canSave = name.trim() !== '' && Boolean(picture);

  const choose = (file: File | undefined) => {
    if (!file) return;
    const choice = ++choices.current;
    action.setError(null);
    makeAvatarImage(file).then(
      (image) => {
        if (choice === choices.current) setNewPicture(image);
      },
      () => {
        if (choice === choices.current) action.setError(NOT_AN_IMAGE);
      },
    );
  };

  const save = (event: FormEvent) => {
    event.preventDefault();
    if (!canSave) return;
    const fields: ProfileUpdate = newPicture === null ? { name } : { name, avatar: newPicture };
    void action.run(async () => onSaved(userOf(await api.updateMe(fields))), true);
  };

  return (
    <main className="screen screen-center">
      <form className="card stack" onSubmit={save}>
        <div className="stack-sm">
          <h1>{editing ? 'Your profile' : 'Almost there!'}</h1>
          <p className="muted">Pick the name and picture your friends will see.</p>
        </div>
        <div className="avatar-picker">
          {picture ? (
            <img className="avatar avatar-xl" src={picture} alt="Your avatar" />
          ) : (
            <div className="avatar avatar-xl avatar-empty" aria-hidden="true" />
          )}
          <div className="stack-sm">
            <button type="button" className="btn" onClick={() => fileField.current?.click()}>
              {picture ? 'Change picture' : 'Upload a picture'}
            </button>
            {!picture && <p className="muted small">You need a picture to continue.</p>}
          </div>
          <input
            ref={fileField}
            type="file"
            accept="image/*"
            hidden
            onChange={(event) => choose(event.target.files?.[0])}
          />
        </div>
        <label className="field">
          <span>Name</span>
          <input
            type="text"
            maxLength={30}
            placeholder="What your friends call you"
            value={name}
            onChange={(event) => setName(event.target.value)}
          />
        </label>
        <ErrorText error={action.error} />
        <button className="btn btn-primary" disabled={action.busy || !canSave}>
          {action.busy ? 'Saving...' : editing ? 'Save' : 'Continue'}
        </button>
        {editing && (
          <button type="button" className="link" onClick={onCancel}>
            Back
          </button>
        )}
      </form>
    </main>
  );
}
