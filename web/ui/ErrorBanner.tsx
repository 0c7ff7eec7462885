/** A failure of the conversation shown above the rooms, announced as soon as it appears. */
export function ErrorBanner({ text }: { text: string | null }) {
  return text === null ? null : (
    <p className="banner banner-error" role="alert">
      {text}
    </p>
  );
}
