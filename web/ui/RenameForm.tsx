// The field that stands in place of a room's title while it is being renamed. Enter or leaving
// the field commits; Escape cancels.
export interface RenameFormProps {
  /** The text typed so far. */
  name: string;
  onType(name: string): void;
  onCommit(): void;
  onCancel(): void;
}

export const ROOM_NAME_MAX = 40;

export function RenameForm({ name, onType, onCommit, onCancel }: RenameFormProps) {
  return (
    <form
      className="rename"
      onSubmit={(event) => {
        event.preventDefault();
        onCommit();
      }}
    >
      <input
        autoFocus
        aria-label="Room name"
        maxLength={ROOM_NAME_MAX}
        value={name}
        onChange={(event) => onType(event.target.value)}
        // A field that leaves the page with its card blurs while React commits its removal,
        // when React delivers no events: that rename stays until the card returns.
        onBlur={onCommit}
        onKeyDown={(event) => {
          if (event.key === 'Escape') onCancel();
        }}
      />
    </form>
  );
}
